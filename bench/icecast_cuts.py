#!/usr/bin/env python3
"""Where Skyvane's cuts fall on a real Icecast server.

Needs a running icecast2 on 127.0.0.1:8000 with Debian's default passwords
(source and admin "hackme"), ffmpeg, and a built build/bin/skyvane. Plays four
songs of pink noise (20 s, 1 s of digital silence between) to the mount /live
in real time, sets each title through Icecast's admin interface as its song
begins, shifted by SHIFT seconds (1.5: late, -1: early), and records it with
`skyvane --headless` twice at once: cutWindowMs 0 and the defaults. Prints how
far each cut lies from the middle of its silence, and whether the tracks hold
every byte in order. About 90 s a run; the scratch home is in a temporary folder.

    python3 bench/icecast_cuts.py [SHIFT]
"""
import base64, datetime, json, os, signal, subprocess, sys, tempfile, time, urllib.parse, urllib.request

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SONGS, SECONDS, GAP = 4, 20, 1
shift = float(sys.argv[1]) if len(sys.argv) > 1 else 0.0
work = tempfile.mkdtemp(prefix="skyvane-icecast-")
home = os.path.join(work, "home")
programme = os.path.join(work, "programme.mp3")

inputs = []
for i in range(SONGS):
    inputs += ["-f", "lavfi", "-i", f"anoisesrc=d={SECONDS}:c=pink:r=44100:a=0.3:seed={i + 1}"]
graph = "".join(f"[{i}]apad=pad_dur={GAP}[s{i}];" for i in range(SONGS - 1))
graph += "".join(f"[s{i}]" for i in range(SONGS - 1)) + f"[{SONGS - 1}]concat=n={SONGS}:v=0:a=1"
subprocess.run(["ffmpeg", "-v", "error", "-y", *inputs, "-filter_complex", graph, "-ac", "1", "-c:a",
                "libmp3lame", "-b:a", "128k", "-write_xing", "0", "-id3v2_version", "0", "-f", "mp3",
                programme], check=True)


def set_title(title):
    request = urllib.request.Request("http://127.0.0.1:8000/admin/metadata?mount=/live&mode=updinfo&song="
                                     + urllib.parse.quote(title))
    request.add_header("Authorization", "Basic " + base64.b64encode(b"admin:hackme").decode())
    urllib.request.urlopen(request).read()


os.makedirs(os.path.join(home, ".local/share"))
os.makedirs(os.path.join(home, "Music"))
env = dict(os.environ, HOME=home, XDG_DATA_HOME=home + "/.local/share", XDG_CONFIG_HOME=home + "/.config",
           XDG_RUNTIME_DIR=home)
titles = [f"{chr(65 + i)} - Song {i + 1}" for i in range(SONGS)]
source = subprocess.Popen(["ffmpeg", "-v", "error", "-re", "-i", programme, "-c", "copy", "-content_type",
                           "audio/mpeg", "-f", "mp3", "icecast://source:hackme@127.0.0.1:8000/live"])
started = time.time()
time.sleep(0.7)
set_title(titles[0])
now = datetime.datetime.now()
recordings = [{"name": name, "url": "http://127.0.0.1:8000/live", "startTime": now.hour * 60 + now.minute,
               "duration": 3, "daily": True, "splitSongs": True, "keepPartial": True, "playList": "",
               "fileNamePattern": "{station}/{counter}", **extra}
              for name, extra in (("window 0", {"cutWindowMs": 0}), ("defaults", {}))]
with open(os.path.join(home, ".local/share/Skyvane.reclist"), "w") as list_file:
    json.dump(recordings, list_file)
skyvane = subprocess.Popen([os.path.join(ROOT, "build/bin/skyvane"), "--headless"], env=env,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
for i in range(1, SONGS):
    time.sleep(max(0.0, started + i * (SECONDS + GAP) + shift - time.time()))
    set_title(titles[i])
source.wait()
time.sleep(4)
skyvane.send_signal(signal.SIGTERM)
skyvane.wait()

data = open(programme, "rb").read()
frame_at = {}
at = count = 0
while at < len(data):  # MPEG-1 layer III frames, 1152 samples at 44.1 kHz
    frame_at[at] = count
    rates = [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320]
    at += 144 * rates[data[at + 2] >> 4] * 1000 // 44100 + ((data[at + 2] >> 1) & 1)
    count += 1
print(f"titles {shift:+.1f} s from each song's start")
for recording in recordings:
    folder = os.path.join(home, "Music/Skyvane", recording["name"])
    tracks = [open(os.path.join(folder, name), "rb").read() for name in sorted(os.listdir(folder))]
    position = data.find(tracks[0][:8192])
    whole = b"".join(tracks) == data[position:position + sum(map(len, tracks))]
    cuts = []
    for i, track in enumerate(tracks[:-1]):
        position += len(track)
        middle = (i + 1) * (SECONDS + GAP) - GAP / 2
        cuts.append(f"{(frame_at[position] * 1152 / 44100 - middle) * 1000:+.0f} ms")
    print(f"  {recording['name']:9} {len(tracks)} tracks; cuts from the silences' middles: "
          f"{', '.join(cuts)}; every byte in order: {whole}")
subprocess.run(["rm", "-rf", work])

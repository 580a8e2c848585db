#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTest>

#include "transfertest.h"

using namespace Qt::StringLiterals;
using Route = StationSimulator::Route;

namespace {

// A self-signed certificate for 127.0.0.1 that no system trusts.
constexpr char untrustedKey[] = R"(-----BEGIN PRIVATE KEY-----
MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgYYsQ+iE12KoG5WLa
q4CmjHKuxNWBUmoqRSDyn4xZRd2hRANCAARp/AC92JCRRD9/ZMYVlh+N2sDZ1ftu
6SitsGOXra61EDIJjB8UgkDW4VV4jDgY6Fn+GquBzut0P3MS9EUIORE4
-----END PRIVATE KEY-----
)";
constexpr char untrustedCertificate[] = R"(-----BEGIN CERTIFICATE-----
MIIBkDCCATagAwIBAgIUM4sMySdUH/A0euMmdw4nSI+qUGMwCgYIKoZIzj0EAwIw
FDESMBAGA1UEAwwJMTI3LjAuMC4xMCAXDTI2MTIwNjExMDk0MVoYDzIxMjYxMTEy
MTEwOTQxWjAUMRIwEAYDVQQDDAkxMjcuMC4wLjEwWTATBgcqhkjOPQIBBggqhkjO
PQMBBwNCAARp/AC92JCRRD9/ZMYVlh+N2sDZ1ftu6SitsGOXra61EDIJjB8UgkDW
4VV4jDgY6Fn+GquBzut0P3MS9EUIORE4o2QwYjAdBgNVHQ4EFgQUXC5BEY572YNS
sye8QM3inAYh88wwHwYDVR0jBBgwFoAUXC5BEY572YNSsye8QM3inAYh88wwDwYD
VR0TAQH/BAUwAwEB/zAPBgNVHREECDAGhwR/AAABMAoGCCqGSM49BAMCA0gAMEUC
IQDS8k+8Ob55qgDAf0KvEHot5nF1TnOVdlophjQYtsVjlQIgaIKvcjTRSkMaHHa5
2al6NegHH7IwzAFplbYH7UkTlBs=
-----END CERTIFICATE-----
)";

} // namespace

void TestHttpTransfer::cancelInsideCallback_data()
{
    QTest::addColumn<QString>("callback");
    QTest::addColumn<bool>("dropPointer"); // free through the pointer instead of cancel()
    QTest::addColumn<QStringList>("events");

    const QStringList afterRedirect = {u"redirect"_s};
    const QStringList afterResponse = {u"redirect"_s, u"response"_s};
    const QStringList afterData = {u"redirect"_s, u"response"_s, u"data"_s};
    QTest::newRow("redirect") << u"redirect"_s << false << afterRedirect;
    QTest::newRow("response") << u"response"_s << false << afterResponse;
    QTest::newRow("data") << u"data"_s << false << afterData;
    QTest::newRow("data, pointer dropped") << u"data"_s << true << afterData;
}

void TestHttpTransfer::cancelInsideCallback()
{
    QFETCH(QString, callback);
    QFETCH(bool, dropPointer);
    QFETCH(QStringList, events);

    m_station->setRoute("/start", Route::redirect(302, "/live"));
    Route stream = Route::stream("ICY 200 OK", 1000);
    stream.maxChunk = 300; // many small chunks: cancelling in the first leaves more to come
    m_station->setRoute("/live", stream);
    Recorder recorder;
    HttpTransferPtr transfer = startTransfer(m_station->url(u"/start"), recorder);
    QVERIFY(transfer);
    bool cancelled = false;
    const auto cancel = [&](HttpTransfer &t) {
        QVERIFY(!cancelled); // no callback after the cancel
        cancelled = true;
        if (dropPointer) {
            transfer.reset();
        } else {
            t.cancel();
            QVERIFY(t.isCancelled());
        }
    };
    if (callback == u"redirect")
        recorder.onRedirect = cancel;
    else if (callback == u"response")
        recorder.onResponse = cancel;
    else
        recorder.onData = cancel;

    QVERIFY(spinUntil([&] { return cancelled; }, 10000));
    // The station sees the connection go; give any stray callback time to show.
    QTRY_COMPARE(m_station->openConnections(), 0);
    QTest::qWait(200);
    QCOMPARE(recorder.events, events);
}

// curl refuses to add or remove handles from its own callbacks; transfers
// started or cancelled there must work all the same.
void TestHttpTransfer::transfersStartAndCancelFromCallbacks()
{
    Route stream = Route::stream("ICY 200 OK", 500);
    stream.maxChunk = 200;
    stream.closeAfterAudio = 20'000;
    m_station->setRoute("/live", stream);
    m_station->setRoute("/endless", Route::stream());

    Recorder doomed;
    Recorder first;
    Recorder second;
    HttpTransferPtr secondTransfer;
    const HttpTransferPtr doomedTransfer = startTransfer(m_station->url(u"/endless"), doomed);
    QVERIFY(doomedTransfer);
    QVERIFY(spinUntil([&] { return !doomed.body.isEmpty(); }, 10000));
    qsizetype doomedBytes = -1;
    first.onData = [&](HttpTransfer &) {
        if (secondTransfer)
            return;
        secondTransfer = startTransfer(m_station->url(u"/live"), second);
        doomedTransfer->cancel();
        doomedBytes = doomed.body.size();
    };
    const HttpTransferPtr firstTransfer = startTransfer(m_station->url(u"/live"), first);
    QVERIFY(firstTransfer);
    QVERIFY(waitForEnd(first));
    QVERIFY(secondTransfer);
    QVERIFY(waitForEnd(second));
    const QByteArray expected = StationSimulator::wireBody(stream, 20'000);
    QVERIFY(first.body == expected);
    QVERIFY(second.body == expected);
    QCOMPARE(second.events, QStringList({u"response"_s, u"data"_s, u"finish"_s}));
    QTRY_COMPARE(m_station->openConnections(), 0);
    QCOMPARE(doomed.events, QStringList({u"response"_s, u"data"_s}));
    QCOMPARE(doomed.body.size(), doomedBytes);
}

// A delegate may open a dialog (a nested event loop) from inside a callback.
void TestHttpTransfer::nestedEventLoopInCallback()
{
    Route stream = Route::stream("ICY 200 OK", 700);
    stream.maxChunk = 500;
    stream.closeAfterAudio = 50'000;
    m_station->setRoute("/live", stream);
    Recorder first;
    Recorder second;
    const HttpTransferPtr firstTransfer = startTransfer(m_station->url(u"/live"), first);
    const HttpTransferPtr secondTransfer = startTransfer(m_station->url(u"/live"), second);
    QVERIFY(firstTransfer && secondTransfer);
    bool nested = false;
    first.onData = [&](HttpTransfer &) {
        if (std::exchange(nested, true))
            return;
        QEventLoop loop;
        QTimer::singleShot(300, &loop, &QEventLoop::quit);
        loop.exec();
    };
    QVERIFY(waitForEnd(first));
    QVERIFY(waitForEnd(second));
    const QByteArray expected = StationSimulator::wireBody(stream, 50'000);
    QCOMPARE(first.events, QStringList({u"response"_s, u"data"_s, u"finish"_s}));
    QCOMPARE(second.events, QStringList({u"response"_s, u"data"_s, u"finish"_s}));
    QVERIFY(first.body == expected);
    QVERIFY(second.body == expected);
}

void TestHttpTransfer::manyConcurrentStreams()
{
    constexpr int count = 24;
    std::vector<Route> routes(count);
    std::vector<Recorder> recorders(count);
    std::vector<HttpTransferPtr> transfers;
    for (int i = 0; i < count; ++i) {
        routes[i] = Route::stream(i % 2 ? "ICY 200 OK" : "HTTP/1.0 200 OK", 1000 + i);
        routes[i].titles = {"one", "two", "three"};
        routes[i].titleInterval = 3000;
        routes[i].maxChunk = 64 << (i % 6);
        routes[i].chunkSeed = quint32(i);
        routes[i].closeAfterAudio = 40'000 + 1000 * i;
        const QByteArray path = "/s" + QByteArray::number(i);
        m_station->setRoute(path, routes[i]);
        transfers.push_back(startTransfer(m_station->url(QString::fromLatin1(path)), recorders[i]));
        QVERIFY(transfers.back());
    }
    QVERIFY(spinUntil(
        [&] {
            return std::all_of(recorders.begin(), recorders.end(), std::mem_fn(&Recorder::ended));
        },
        30000));
    for (int i = 0; i < count; ++i) {
        QCOMPARE(recorders[i].events.last(), u"finish"_s);
        QVERIFY2(recorders[i].body == StationSimulator::wireBody(routes[i], 40'000 + 1000 * i),
                 qPrintable(QString::number(i)));
    }
}

void TestHttpTransfer::connectionRefusedFails()
{
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 port = probe.serverPort();
    probe.close(); // nothing listens there now
    Recorder recorder;
    const HttpTransferPtr transfer =
        startTransfer(u"http://127.0.0.1:%1/live"_s.arg(port), recorder);
    QVERIFY(transfer);
    QVERIFY(waitForEnd(recorder));
    QCOMPARE(recorder.events, QStringList{u"fail"_s});
    QVERIFY2(recorder.error.contains(u"connect", Qt::CaseInsensitive), qPrintable(recorder.error));
}

// The idle timeout counts silence, never the length of the transfer. All cases
// run at once: curl notices a stall a few seconds after the idle time.
void TestHttpTransfer::idleTimeout()
{
    constexpr int idleSeconds = 2;
    Route silent = Route::stream();
    silent.silent = true;
    Route stallAfterHeaders = Route::stream();
    stallAfterHeaders.stallAfterAudio = 0;
    Route stallInStream = Route::stream("ICY 200 OK", 1000);
    stallInStream.stallAfterAudio = 25'000;
    Route slowButAlive = Route::stream(); // 5 s, longer than the idle time
    slowButAlive.bytesPerSecond = 400;
    slowButAlive.closeAfterAudio = 1800;
    m_station->setRoute("/silent", silent);
    m_station->setRoute("/stall-headers", stallAfterHeaders);
    m_station->setRoute("/stall-stream", stallInStream);
    m_station->setRoute("/slow", slowButAlive);

    Recorder recorders[4];
    const char16_t *paths[4] = {u"/silent", u"/stall-headers", u"/stall-stream", u"/slow"};
    std::vector<HttpTransferPtr> transfers;
    for (int i = 0; i < 4; ++i) {
        transfers.push_back(
            startTransfer(m_station->url(paths[i]), recorders[i], stationFields, idleSeconds));
        QVERIFY(transfers.back());
    }
    QVERIFY(spinUntil(
        [&] {
            return std::all_of(std::begin(recorders), std::end(recorders),
                               std::mem_fn(&Recorder::ended));
        },
        30000));
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(recorders[i].events.last(), u"fail"_s);
        QVERIFY2(recorders[i].error.contains(u"Timeout"), qPrintable(recorders[i].error));
    }
    QCOMPARE(recorders[2].body, StationSimulator::wireBody(stallInStream, 25'000));
    QCOMPARE(recorders[3].events, QStringList({u"response"_s, u"data"_s, u"finish"_s}));
    QCOMPARE(recorders[3].body, StationSimulator::wireBody(slowButAlive, 1800));
}

void TestHttpTransfer::untrustedCertificateFails()
{
    if (!QSslSocket::supportsSsl())
        QSKIP("No TLS backend for the test server");
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setPrivateKey(QSslKey(QByteArray(untrustedKey), QSsl::Ec));
    tls.setLocalCertificate(QSslCertificate(QByteArray(untrustedCertificate)));
    QVERIFY(!tls.privateKey().isNull() && !tls.localCertificate().isNull());
    QSslServer server;
    server.setSslConfiguration(tls);
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));

    Recorder recorder;
    const HttpTransferPtr transfer =
        startTransfer(u"https://127.0.0.1:%1/live"_s.arg(server.serverPort()), recorder);
    QVERIFY(transfer);
    QVERIFY(waitForEnd(recorder));
    QCOMPARE(recorder.events, QStringList{u"fail"_s});
    QVERIFY2(recorder.error.contains(u"certificate", Qt::CaseInsensitive),
             qPrintable(recorder.error));
}

void TestHttpTransfer::startRefusesUrl_data()
{
    QTest::addColumn<QString>("url");
    QTest::newRow("empty") << QString();
    QTest::newRow("not a URL") << u"radio one"_s;
    QTest::newRow("ftp") << u"ftp://127.0.0.1/stream"_s;
    QTest::newRow("file") << u"file:///etc/passwd"_s;
    QTest::newRow("mailto") << u"mailto:dj@example.org"_s;
    QTest::newRow("no host") << u"http://"_s;
    QTest::newRow("bad port") << u"http://127.0.0.1:99999/"_s;
}

void TestHttpTransfer::startRefusesUrl()
{
    QFETCH(QString, url);
    Recorder recorder;
    QVERIFY(!startTransfer(url, recorder));
    QTest::qWait(50);
    QVERIFY(recorder.events.isEmpty());
}

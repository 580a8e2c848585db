#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QEventLoop>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

#include "platform/httptransfer.h"
#include "stationsimulator.h"

using namespace Qt::StringLiterals;
using Route = StationSimulator::Route;

Q_DECLARE_METATYPE(StationSimulator::Route)

namespace {

const QList<QPair<QByteArray, QByteArray>> stationFields = {
    {"icy-metadata", "1"},
    {"Cache-Control", "no-cache"},
    {"User-Agent", "iTunes/4.6 (Macintosh; N; PPC)"}};

// The key and a self-signed certificate for 127.0.0.1 that no system trusts.
constexpr char untrustedPem[] = R"(-----BEGIN PRIVATE KEY-----
MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgYYsQ+iE12KoG5WLa
q4CmjHKuxNWBUmoqRSDyn4xZRd2hRANCAARp/AC92JCRRD9/ZMYVlh+N2sDZ1ftu
6SitsGOXra61EDIJjB8UgkDW4VV4jDgY6Fn+GquBzut0P3MS9EUIORE4
-----END PRIVATE KEY-----
-----BEGIN CERTIFICATE-----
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

// Records every callback of one transfer; onEvent lets a test act from inside one.
class Recorder final : public HttpTransferDelegate
{
public:
    void transferWillRedirect(HttpTransfer &transfer, const QString &url) override
    {
        redirects.append(url);
        record(transfer, u"redirect"_s);
    }
    void transferDidReceiveResponse(HttpTransfer &transfer, const HttpResponse &r) override
    {
        response = r;
        record(transfer, u"response"_s);
    }
    void transferDidReceiveData(HttpTransfer &transfer, QByteArrayView data) override
    {
        body.append(data);
        record(transfer, u"data"_s);
    }
    void transferDidFinish(HttpTransfer &transfer) override { record(transfer, u"finish"_s); }
    void transferDidFail(HttpTransfer &transfer, const QString &text) override
    {
        error = text;
        record(transfer, u"fail"_s);
    }

    bool ended() const { return events.contains(u"finish") || events.contains(u"fail"); }

    QStringList events; // consecutive data chunks count once
    QStringList redirects;
    std::optional<HttpResponse> response;
    QByteArray body;
    QString error;
    std::function<void(HttpTransfer &, const QString &event)> onEvent;

private:
    void record(HttpTransfer &transfer, const QString &event)
    {
        if (event != u"data" || events.isEmpty() || events.last() != event)
            events.append(event);
        if (onEvent)
            onEvent(transfer, event);
    }
};

const QStringList completed = {u"response"_s, u"data"_s, u"finish"_s};

HttpTransferPtr startTransfer(const QString &url, Recorder &recorder, int idleSeconds = 300)
{
    HttpTransfer::Request request;
    request.url = url;
    request.headerFields = stationFields;
    request.idleTimeoutSeconds = idleSeconds;
    return HttpTransfer::start(request, &recorder);
}

// Runs the event loop until done() holds. Unlike QTest::qWaitFor, which sleeps
// between rounds, this keeps pace with a station that writes once per round.
bool spinUntil(const std::function<bool()> &done, int timeoutMs = 30000)
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    check.start(5);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    return done();
}

bool allEnded(const std::vector<Recorder> &recorders)
{
    return spinUntil([&] {
        return std::all_of(recorders.begin(), recorders.end(),
                           [](const Recorder &recorder) { return recorder.ended(); });
    });
}

} // namespace

class TestHttpTransfer : public QObject
{
    Q_OBJECT

    std::unique_ptr<StationSimulator> m_station;

    HttpTransferPtr fetch(QStringView path, Recorder &recorder, int idleSeconds = 300)
    {
        return startTransfer(m_station->url(path), recorder, idleSeconds);
    }
    // A transfer to this URL fails, and that is its only callback.
    static void failsAlone(const QString &url, QStringView reason)
    {
        Recorder recorder;
        const HttpTransferPtr transfer = startTransfer(url, recorder);
        QVERIFY(transfer);
        QVERIFY(spinUntil([&] { return recorder.ended(); }));
        QCOMPARE(recorder.events, QStringList{u"fail"_s});
        QVERIFY2(recorder.error.contains(reason, Qt::CaseInsensitive), qPrintable(recorder.error));
    }
    bool fetchToEnd(QStringView path, Recorder &recorder)
    {
        const HttpTransferPtr transfer = fetch(path, recorder);
        return transfer && spinUntil([&] { return recorder.ended(); });
    }

private Q_SLOTS:
    void init()
    {
        m_station = std::make_unique<StationSimulator>();
        QVERIFY(m_station->start());
    }
    void cleanup()
    {
        m_station.reset();
        // Transfers and connections dropped by the test are freed by deleteLater.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void sendsHeaderFieldsInOrder()
    {
        Route route = Route::stream();
        route.closeAfterAudio = 100;
        m_station->setRoute("/live", route);
        Recorder recorder;
        QVERIFY(fetchToEnd(u"/live", recorder));
        QCOMPARE(m_station->requests().size(), 1);
        const StationSimulator::Request request = m_station->requests().first();
        QCOMPARE(request.requestLine, QByteArray("GET /live HTTP/1.1"));
        QList<QByteArray> sent;
        for (const auto &[name, value] : stationFields)
            sent.append(name + ": " + value);
        const qsizetype first = request.headerLines.indexOf(sent.first());
        QVERIFY2(first >= 0, request.headerLines.join('|').constData());
        QCOMPARE(request.headerLines.mid(first, sent.size()), sent);
        const auto userAgents = std::count_if(
            request.headerLines.begin(), request.headerLines.end(),
            [](const QByteArray &line) { return line.toLower().startsWith("user-agent:"); });
        QCOMPARE(userAgents, qsizetype(1));
        // A compressed answer would not be the station's bytes.
        QVERIFY(!request.headerValue("Accept-Encoding"));
    }

    // Every byte arrives once and in order, however the station cuts its writes.
    void deliversTheStreamByteForByte_data()
    {
        QTest::addColumn<QByteArray>("statusLine");
        QTest::addColumn<int>("maxChunk"); // 0: large writes
        QTest::addColumn<qint64>("audioBytes");
        QTest::newRow("ICY, large writes") << QByteArray("ICY 200 OK") << 0 << qint64(3'000'000);
        QTest::newRow("ICY, 1-7 bytes") << QByteArray("ICY 200 OK") << 7 << qint64(30'000);
        QTest::newRow("HTTP/1.0, 1-3 bytes") << QByteArray("HTTP/1.0 200 OK") << 3 << qint64(6000);
        QTest::newRow("HTTP/1.1, 1-4000 bytes")
            << QByteArray("HTTP/1.1 200 OK") << 4000 << qint64(1'000'000);
    }
    void deliversTheStreamByteForByte()
    {
        QFETCH(QByteArray, statusLine);
        QFETCH(int, maxChunk);
        QFETCH(qint64, audioBytes);
        Route route = Route::stream(statusLine, 8192);
        route.titles = {"First", "Second \xe2\x80\x94 \xff"};
        route.titleInterval = 20000;
        route.maxChunk = maxChunk;
        route.chunkSeed = 7;
        route.closeAfterAudio = audioBytes;
        m_station->setRoute("/stream", route);
        Recorder recorder;
        QVERIFY(fetchToEnd(u"/stream", recorder));
        QCOMPARE(recorder.events, completed);
        QVERIFY(recorder.response->isHttp);
        QCOMPARE(recorder.response->statusCode, 200);
        QCOMPARE(recorder.response->mimeType, u"audio/mpeg"_s);
        const QList<QPair<QString, QString>> fields{{u"Content-Type"_s, u"audio/mpeg"_s},
                                                    {u"icy-name"_s, u"Simulated Radio"_s},
                                                    {u"icy-metaint"_s, u"8192"_s}};
        QCOMPARE(recorder.response->headerFields, fields);
        QCOMPARE(recorder.response->headerValue(u"ICY-METAINT"), u"8192"_s);
        QVERIFY(recorder.response->hasHeader(u"Icy-Name") &&
                !recorder.response->hasHeader(u"icy-genre"));
        const QByteArray expected = StationSimulator::wireBody(route, audioBytes);
        QCOMPARE(recorder.body.size(), expected.size());
        QVERIFY(recorder.body == expected);
    }

    // Other answers arrive whole: an error page as the body of its response,
    // an answer without an HTTP status line as bytes, status and header lines included.
    void answersArriveWhole_data()
    {
        QTest::addColumn<Route>("route");
        QTest::addColumn<int>("status"); // 0: not an HTTP answer
        QTest::addColumn<QString>("mimeType");
        QTest::addColumn<QByteArray>("whole");
        const QByteArray page = "<html><body>No such mount</body></html>\n";
        QTest::newRow("404 page") << Route::page("HTTP/1.0 404 Not Found",
                                                 "text/html; charset=utf-8", page)
                                  << 404 << u"text/html"_s << page;
        Route icyError = Route::page("ICY 401 Service Unavailable", "text/html", "Busy\n");
        icyError.maxChunk = 2; // "ICY 2" and "ICY 4" differ only in the fifth byte
        QTest::newRow("ICY error") << icyError << 0 << QString()
                                   << QByteArray("ICY 401 Service Unavailable\r\n"
                                                 "Content-Type: text/html\r\nContent-Length: 5\r\n"
                                                 "\r\nBusy\n");
        Route bare;
        bare.statusLine = std::nullopt;
        bare.body = StationSimulator::audioBytes(0, 5000);
        bare.maxChunk = 1;
        QTest::newRow("bare audio, single bytes") << bare << 0 << QString() << bare.body;
    }
    void answersArriveWhole()
    {
        QFETCH(Route, route);
        QFETCH(int, status);
        QFETCH(QString, mimeType);
        QFETCH(QByteArray, whole);
        m_station->setRoute("/page", route);
        Recorder recorder;
        QVERIFY(fetchToEnd(u"/page", recorder));
        QCOMPARE(recorder.events, completed);
        QCOMPARE(recorder.response->isHttp, status != 0);
        QCOMPARE(recorder.response->statusCode, status);
        QCOMPARE(recorder.response->headerFields.isEmpty(), status == 0);
        QCOMPARE(recorder.response->mimeType, mimeType);
        QCOMPARE(recorder.body, whole);
    }

    // Each hop is reported once, before it is asked for, with the station's
    // header fields sent again; absolute and relative locations both work.
    void redirectsAreReportedThenFollowed()
    {
        m_station->setRoute("/a", Route::redirect(301, m_station->url(u"/b").toUtf8()));
        m_station->setRoute("/b", Route::redirect(302, "/c?id=3"));
        m_station->setRoute("/c?id=3", Route::redirect(303, "d"));
        m_station->setRoute("/d", Route::redirect(307, "/e"));
        m_station->setRoute("/e", Route::redirect(308, "/live"));
        Route stream = Route::stream();
        stream.closeAfterAudio = 1000;
        m_station->setRoute("/live", stream);
        Recorder recorder;
        QList<qsizetype> requestsWhenReported;
        recorder.onEvent = [&](HttpTransfer &, const QString &event) {
            if (event == u"redirect")
                requestsWhenReported.append(m_station->requests().size());
        };
        const HttpTransferPtr transfer = fetch(u"/a", recorder);
        QVERIFY(transfer);
        QVERIFY(spinUntil([&] { return recorder.ended(); }));

        QCOMPARE(recorder.events, QStringList(5, u"redirect"_s) + completed);
        QStringList urls;
        for (const QStringView hop : {u"/b", u"/c?id=3", u"/d", u"/e", u"/live"})
            urls.append(m_station->url(hop));
        QCOMPARE(recorder.redirects, urls);
        QCOMPARE(requestsWhenReported, QList<qsizetype>({1, 2, 3, 4, 5}));
        QCOMPARE(m_station->requests().size(), 6);
        for (const StationSimulator::Request &request : m_station->requests())
            QCOMPARE(request.headerValue("icy-metadata"), std::optional<QByteArray>("1"));
        QCOMPARE(m_station->requests().last().target, QByteArray("/live"));
        QCOMPARE(recorder.body, StationSimulator::wireBody(stream, 1000)); // no redirect pages
        QCOMPARE(transfer->url(), m_station->url(u"/live"));
    }

    void redirectFails_data()
    {
        QTest::addColumn<QByteArray>("location");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("reported");
        QTest::newRow("ftp") << QByteArray("ftp://127.0.0.1/stream") << u"ftp://127.0.0.1/stream"_s
                             << 0;
        QTest::newRow("file") << QByteArray("file:///etc/passwd") << u"file:///etc/passwd"_s << 0;
        QTest::newRow("endless") << QByteArray("/start") << u"Too many redirects"_s << 20;
    }
    void redirectFails()
    {
        QFETCH(QByteArray, location);
        QFETCH(QString, error);
        QFETCH(int, reported);
        m_station->setRoute("/start", Route::redirect(302, location));
        Recorder recorder;
        QVERIFY(fetchToEnd(u"/start", recorder));
        QCOMPARE(recorder.events, QStringList(reported, u"redirect"_s) << u"fail"_s);
        QVERIFY2(recorder.error.contains(error), qPrintable(recorder.error));
        QCOMPARE(m_station->requests().size(), reported + 1);
    }

    // No callback follows a cancel, even one made inside a callback; and a
    // transfer started there works (curl refuses to add handles from its callbacks).
    void cancelInsideCallback_data()
    {
        QTest::addColumn<QString>("callback");
        QTest::addColumn<bool>("dropPointer"); // free through the pointer instead of cancel()
        QTest::newRow("redirect") << u"redirect"_s << false;
        QTest::newRow("response") << u"response"_s << false;
        QTest::newRow("data") << u"data"_s << false;
        QTest::newRow("data, pointer dropped") << u"data"_s << true;
    }
    void cancelInsideCallback()
    {
        QFETCH(QString, callback);
        QFETCH(bool, dropPointer);
        m_station->setRoute("/start", Route::redirect(302, "/live"));
        Route stream = Route::stream("ICY 200 OK", 1000);
        stream.maxChunk = 300; // many small chunks: cancelling in the first leaves more to come
        m_station->setRoute("/live", stream);
        Route next = stream;
        next.closeAfterAudio = 20'000;
        m_station->setRoute("/next", next);
        Recorder recorder;
        Recorder nextRecorder;
        HttpTransferPtr transfer = fetch(u"/start", recorder);
        HttpTransferPtr nextTransfer;
        QVERIFY(transfer);
        recorder.onEvent = [&](HttpTransfer &t, const QString &event) {
            QVERIFY2(!nextTransfer, qPrintable(event)); // no callback after the cancel
            if (event != callback)
                return;
            if (dropPointer) {
                transfer.reset();
            } else {
                t.cancel();
                QVERIFY(t.isCancelled());
            }
            nextTransfer = fetch(u"/next", nextRecorder);
        };

        QVERIFY(spinUntil([&] { return nextRecorder.ended(); }));
        QCOMPARE(nextRecorder.events, completed);
        QVERIFY(nextRecorder.body == StationSimulator::wireBody(next, 20'000));
        // The station sees the connection go; give any stray callback time to show.
        QTRY_COMPARE(m_station->openConnections(), 0);
        QTest::qWait(200);
        const QStringList events{u"redirect"_s, u"response"_s, u"data"_s};
        QCOMPARE(recorder.events, events.mid(0, events.indexOf(callback) + 1));
    }

    // A delegate may open a dialog (a nested event loop) inside a callback;
    // every other stream goes on meanwhile, and none loses a byte.
    void concurrentStreamsSurviveANestedEventLoop()
    {
        std::vector<Route> routes;
        std::vector<Recorder> recorders(12);
        std::vector<HttpTransferPtr> transfers;
        for (int i = 0; i < 12; ++i) {
            Route route = Route::stream(i % 2 ? "ICY 200 OK" : "HTTP/1.0 200 OK", 1000 + i);
            route.maxChunk = 64 << (i % 6);
            route.chunkSeed = quint32(i);
            route.closeAfterAudio = 40'000 + 1000 * i;
            m_station->setRoute("/s" + QByteArray::number(i), route);
            routes.push_back(route);
            transfers.push_back(fetch(u"/s%1"_s.arg(i), recorders[i]));
        }
        bool nested = false;
        recorders[0].onEvent = [&](HttpTransfer &, const QString &event) {
            if (event != u"data" || std::exchange(nested, true))
                return;
            QEventLoop loop;
            QTimer::singleShot(300, &loop, &QEventLoop::quit);
            loop.exec();
        };
        QVERIFY(allEnded(recorders));
        for (int i = 0; i < 12; ++i) {
            QCOMPARE(recorders[i].events, completed);
            QVERIFY2(recorders[i].body == StationSimulator::wireBody(routes[i], 40'000 + 1000 * i),
                     qPrintable(QString::number(i)));
        }
    }

    void connectionRefusedFails()
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        const quint16 port = probe.serverPort();
        probe.close(); // nothing listens there now
        failsAlone(u"http://127.0.0.1:%1/live"_s.arg(port), u"connect");
    }

    // The idle timeout counts silence, never the length of the transfer.
    void idleTimeout()
    {
        Route stall = Route::stream();
        stall.stallAfterAudio = 0;            // the header fields, then silence
        Route slowButAlive = Route::stream(); // 3 s, longer than the idle time
        slowButAlive.bytesPerSecond = 400;
        slowButAlive.closeAfterAudio = 1200;
        m_station->setRoute("/stall", stall);
        m_station->setRoute("/slow", slowButAlive);
        std::vector<Recorder> recorders(2);
        const HttpTransferPtr transfers[] = {fetch(u"/stall", recorders[0], 2),
                                             fetch(u"/slow", recorders[1], 2)};
        QVERIFY(allEnded(recorders));
        QCOMPARE(recorders[0].events, QStringList({u"response"_s, u"fail"_s}));
        QVERIFY2(recorders[0].error.contains(u"Timeout"), qPrintable(recorders[0].error));
        QCOMPARE(recorders[1].events, completed);
        QCOMPARE(recorders[1].body, StationSimulator::wireBody(slowButAlive, 1200));
    }

    void untrustedCertificateFails()
    {
        if (!QSslSocket::supportsSsl())
            QSKIP("No TLS backend for the test server");
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setPrivateKey(QSslKey(QByteArray(untrustedPem), QSsl::Ec));
        tls.setLocalCertificate(QSslCertificate(QByteArray(untrustedPem)));
        QVERIFY(!tls.privateKey().isNull() && !tls.localCertificate().isNull());
        QSslServer server;
        server.setSslConfiguration(tls);
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        failsAlone(u"https://127.0.0.1:%1/live"_s.arg(server.serverPort()), u"certificate");
    }
};

QTEST_GUILESS_MAIN(TestHttpTransfer)
#include "tst_httptransfer.moc"

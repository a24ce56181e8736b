#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>

class QLocalSocket;

// One running program per user: a second start hands its database path (or
// the wish to be shown) to the first through a local socket in the user's
// runtime folder, which only the user may open, and ends.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    explicit SingleInstance(QObject *parent = nullptr);
    ~SingleInstance() override;

    // The socket's path: "kyrona.instance" in the user's runtime folder.
    static QString serverPath();
    enum class Forwarded
    {
        Delivered,  // the running program took the request
        NoInstance, // nobody serves the socket (none, or one left behind)
        NoAnswer,   // a program serves it but did not take the request in time
    };
    // Hands the request to a running program: the absolute path to open, or
    // a null path to raise its window.
    static Forwarded forward(const QString &absolutePath, int timeoutMs = 5000);
    // Serves later starts; a socket left behind by an ended program is
    // replaced. False when the socket cannot be made.
    bool listen();

    // Longest request accepted; a longer one is dropped.
    static constexpr int kRequestLimit = 64 * 1024;

    // The request line for a path to open (a null path: to be shown), line
    // end included.
    static QByteArray requestLine(const QString &absolutePath);
    enum class Request
    {
        Ignored, // not a request, or a path that is not absolute
        Raise,
        Open,
    };
    // What a received line (line end included or not) asks; *path takes the
    // path to open.
    static Request parseRequest(QByteArray line, QString *path);

signals:
    void openRequested(const QString &absolutePath);
    void raiseRequested();

private:
    void onConnection();
    void onReadable(QLocalSocket *socket);

    QLocalServer m_server;
};

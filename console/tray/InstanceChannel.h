#pragma once
// The local channel between a console that holds the single-instance lock and a
// later start of the console: the later one asks, the running one opens or
// raises its main window. A Unix socket beside the lock file (in the user's own
// runtime folder), open to this user only.
#include <QObject>
#include <QString>

class QLocalServer;
class SingleInstance;

class InstanceChannel : public QObject {
    Q_OBJECT
public:
    explicit InstanceChannel(QObject* parent = nullptr);
    ~InstanceChannel() override;

    // The channel of a lock: its file's name with ".sock".
    static QString NameFor(const SingleInstance& lock);
    // Called by the lock's holder; a socket left by a crashed holder is replaced.
    // False when the channel cannot be opened (Error() says why).
    bool Listen(const QString& name);
    QString Error() const { return m_error; }
    // Called by a later start: asks the holder to show its main window. False
    // when no holder answered within waitMs.
    static bool AskToRaise(const QString& name, int waitMs = 2000);

signals:
    void RaiseRequested();

private:
    void Accept();

    QLocalServer* m_server = nullptr;
    QString m_error;
};

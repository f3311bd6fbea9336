#pragma once

#include <QObject>
#include <QProcess>
#include <QString>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qvclone::service {

// The copy helper of one clone run: a child process started without a shell,
// commands written to its standard input as protocol lines, its standard
// output handed on as it arrives. Its standard error goes to the service's.
class HelperProcess : public QObject {
    Q_OBJECT
public:
    using OutputHandler = std::function<void(std::string_view bytes)>;
    using EndHandler = std::function<void()>;

    HelperProcess(QString executable, OutputHandler onOutput, EndHandler onEnd, QObject* parent = nullptr);
    ~HelperProcess() override;

    bool start();
    // False when the helper is gone; the run then learns of it from the end.
    bool send(std::string_view verb, const std::vector<std::string>& arguments);
    // Closes the helper's input: it finishes what it is doing and exits.
    void closeInput();

private:
    void readOutput();

    QString executable_;
    OutputHandler onOutput_;
    EndHandler onEnd_;
    QProcess process_;
};

} // namespace qvclone::service

/*
 * Builds welcome windows on fixture data, brings them into a chosen state through their own
 * methods, and hands them to the writer under names that end in the theme. One data object serves
 * all the windows of a call, so it is declared before them and outlives them. The start-up levels
 * come first, each in a fresh window; the sign-in states follow, two of them in turn in the same
 * window.
 */
#include "app/screenshots/WelcomeScreenshots.h"

#include "app/account/QVWelcomeNeo.h"

#include <QLineEdit>
#include <QToolButton>

namespace {

constexpr int kFirstLevel = -1;
constexpr int kLastLevel = 10;
const QUrl kFixtureApiUrl(QStringLiteral("https://vask-api.veltranic.com:443"));

std::unique_ptr<QVWelcomeNeo> fixtureWindow(QVSharedNeoData& data)
{
    QVWelcomeNeo::Dependencies deps;
    deps.data = &data;
    // Stores nothing and returns a default error value, so rendering leaves the user's keychain
    // alone.
    deps.writeKeychain = [](const QString&, const QString&) { return platform::Error(); };
    return std::make_unique<QVWelcomeNeo>(deps);
}

} // namespace

void writeWelcomeScreenshots(ScreenshotWriter& writer, ScreenshotWriter::Theme theme)
{
    const QString suffix = QStringLiteral("-") + ScreenshotWriter::themeName(theme);
    QVSharedNeoData data;
    data.setInfoApiUrl(kFixtureApiUrl);
    for (int level = kFirstLevel; level <= kLastLevel; ++level) {
        auto window = fixtureWindow(data);
        window->updateWelcomeScreenWithRun_level(level);
        // Level -1 becomes "welcome-level-reauth" and level 3 "welcome-level-3", which keeps a
        // minus sign out of the file name.
        const QString name = level < 0 ? QStringLiteral("welcome-level-reauth") : QStringLiteral("welcome-level-%1").arg(level);
        writer.write(name + suffix, window.get());
    }

    auto window = fixtureWindow(data);
    window->updateWelcomeScreenWithRun_level(0);
    window->textUsername()->setText(QStringLiteral("ann@example.com"));
    window->case0_doLogin();
    writer.write(QStringLiteral("welcome-signin-missing-password") + suffix, window.get());

    // Carries on in the window of the previous picture, in the state the first case0_doLogin()
    // left it.
    window->dockButtonImage()->setChecked(true);
    window->textPassword()->setText(QStringLiteral("password"));
    window->textApiUrl()->setText(QStringLiteral("http://backup.example.com"));
    window->case0_doLogin();
    writer.write(QStringLiteral("welcome-signin-advanced-invalid") + suffix, window.get());

    auto refused = fixtureWindow(data);
    refused->updateWelcomeScreenWithRun_level(0);
    refused->textUsername()->setText(QStringLiteral("ann@example.com"));
    refused->textPassword()->setText(QStringLiteral("password"));
    // Shows the refusal directly; no sign-in is tried for this picture.
    refused->showLoginFailure(QVSignInResponse::kTextAccountNotAuthorized);
    writer.write(QStringLiteral("welcome-signin-refused") + suffix, refused.get());
}

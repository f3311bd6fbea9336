#pragma once

#include <QWidget>

#include <vector>

class QLabel;
class QVMenuButtonNeo;

// The side menu at the top of the main window: six entries (Home, Cloud,
// Space, Clone, Local, Preferences) and a label that names the pane shown. Choosing an entry selects it alone and announces its tag; the owner
// of the window switches the panes. Reachable by keyboard: Tab moves between
// the entries (so do the arrow keys), Space chooses one.
class QVMenuNeoController : public QWidget {
    Q_OBJECT
public:
    static inline const QString kProductName = QStringLiteral("QuarnDrive");

    explicit QVMenuNeoController(QWidget* parent = nullptr);
    ~QVMenuNeoController() override;

    QVMenuButtonNeo* buttonHome() const { return m_buttonHome; }
    QVMenuButtonNeo* buttonCloud() const { return m_buttonCloud; }
    QVMenuButtonNeo* buttonSpace() const { return m_buttonSpace; }
    QVMenuButtonNeo* buttonClone() const { return m_buttonClone; }
    QVMenuButtonNeo* buttonLocal() const { return m_buttonLocal; }
    QVMenuButtonNeo* buttonPrefs() const { return m_buttonPrefs; }
    QString labelText() const;

    // The tag of the selected entry; 0 when none is.
    int selectedTag() const;

    // The title of the pane an entry shows (the product's name for Home).
    static QString titleForTag(int tag);

public slots:
    // Selects the sender alone and announces its tag.
    void menuClicked(QVMenuButtonNeo* sender);
    // The intro page's shortcuts: "cloud", "local", "clone" and "space" act as
    // a click on that entry; anything else is ignored.
    void introSelection(const QString& button);
    // Back to Home, with the product name in the label; announces nothing.
    void deselectAllButtons();

signals:
    void menuSelected(int tag);

private:
    QVMenuButtonNeo* addButton(const QString& title, const QString& glyph, int tag);
    void showLabelFor(int tag);

    std::vector<QVMenuButtonNeo*> m_buttons;
    QVMenuButtonNeo* m_buttonHome = nullptr;
    QVMenuButtonNeo* m_buttonCloud = nullptr;
    QVMenuButtonNeo* m_buttonSpace = nullptr;
    QVMenuButtonNeo* m_buttonClone = nullptr;
    QVMenuButtonNeo* m_buttonLocal = nullptr;
    QVMenuButtonNeo* m_buttonPrefs = nullptr;
    QLabel* m_labelMenu = nullptr;
};

#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>

class QLabel;
class QuorvelServices;
namespace Ui {
class AboutPanel;
}

// The product's about panel ("AboutPanel"): icon, name, version, the open-source notice and
// the copyright. Made once and reused; each display centres it again.
class AboutPanelWindowController : public QWidget {
    Q_OBJECT
public:
    // Height the panel loses when it has no notice to show.
    static constexpr int noticeHeight = 32;
    // Distance of the copyright line from the panel's bottom edge without a notice.
    static constexpr int copyrightBottomMargin = 6;

    explicit AboutPanelWindowController(QuorvelServices& services, QWidget* parent = nullptr);
    ~AboutPanelWindowController() override;

    // Centres the panel and brings it to the front.
    void displayPanel();

    QObject* delegate() const { return delegate_; }
    void setDelegate(QObject* delegate) { delegate_ = delegate; }

    QLabel* applicationIconImageView() const;
    QLabel* aboutApplicationName() const;
    QLabel* aboutVersionField() const;
    QLabel* additionalLicenseInfoField() const;
    QLabel* copyrightField() const;

private:
    void windowDidLoad();

    QuorvelServices& services_;
    std::unique_ptr<Ui::AboutPanel> ui_;
    QPointer<QObject> delegate_;
};

#include "shell/url_push_button.hpp"

#include <QDesktopServices>
#include <QMouseEvent>
#include <QResizeEvent>

#include "shell/vyn_app.hpp"

namespace
{

// The main window's record pause button, present only while a recording that
// can pause runs.
QPushButton *FindPauseButton()
{
    QMainWindow *main = App()->GetMainWindow();
    if (!main)
        return nullptr;
    for (QPushButton *button : main->findChildren<QPushButton *>())
        if (button->property("themeID").toString() == "pauseIconSmall")
            return button;
    return nullptr;
}

} // namespace

void RecordButton::resizeEvent(QResizeEvent *event)
{
    if (QPushButton *pause = FindPauseButton()) {
        int h = height();
        if (pause->width() != h || pause->height() != h) {
            pause->setMinimumSize(h, h);
            pause->setMaximumSize(h, h);
        }
    }
    event->accept();
}

void UrlPushButton::setTargetUrl(QUrl url)
{
    setToolTip(url.toString());
    m_targetUrl = std::move(url);
}

QUrl UrlPushButton::targetUrl()
{
    return m_targetUrl;
}

void UrlPushButton::mousePressEvent(QMouseEvent *event)
{
    Q_UNUSED(event);
    if (!m_targetUrl.isEmpty())
        QDesktopServices::openUrl(m_targetUrl);
}

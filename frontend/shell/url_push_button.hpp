#pragma once

// Push buttons with one job of their own: the record button keeps the pause
// button beside it square at its height; the URL button opens its address.

#include <QPushButton>
#include <QUrl>

class RecordButton : public QPushButton
{
    Q_OBJECT

public:
    using QPushButton::QPushButton;

protected:
    void resizeEvent(QResizeEvent *event) override;
};

class UrlPushButton : public QPushButton
{
    Q_OBJECT
    Q_PROPERTY(QUrl targetUrl READ targetUrl WRITE setTargetUrl)

public:
    using QPushButton::QPushButton;

    void setTargetUrl(QUrl url);
    QUrl targetUrl();

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    QUrl m_targetUrl;
};

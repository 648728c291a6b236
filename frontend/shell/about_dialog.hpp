#pragma once

// The about dialog: product name and version, ways to contribute, and a text
// area showing the top supporters, the authors or the licence.

#include <QDialog>

#include <memory>
#include <string>

class Ui_VYNAbout;

class VYNAbout : public QDialog
{
    Q_OBJECT

public:
    explicit VYNAbout(QWidget *parent = nullptr);
    ~VYNAbout() override;

    // The patron list (JSON text) as the HTML the text area shows.
    static QString PatronListHtml(const std::string &json);

private slots:
    void ShowAbout();
    void ShowAuthors();
    void ShowLicense();

private:
    void ShowDataFile(const char *file, const char *onlineKey);

    std::unique_ptr<Ui_VYNAbout> ui;
};

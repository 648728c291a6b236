#pragma once

// Custom browser docks: the dock that holds a browser panel, and the dialog
// that lists the docks by name and address for adding, renaming, changing
// and removing them.

#include <QAbstractTableModel>
#include <QDialog>
#include <QLineEdit>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QPushButton>
#include <QStyledItemDelegate>

#include <memory>
#include <string>

#include <browser-panel.hpp>

#include "shell/vyn_dock.hpp"

class QTableView;
class VYNBasic;
class Ui_VYNExtraBrowsers;

class BrowserDock : public VYNDock
{
    Q_OBJECT

public:
    using VYNDock::VYNDock;

    // The dock owns the widget from now on; null leaves the dock empty.
    void SetWidget(QCefWidget *widget)
    {
        cefWidget = widget;
        setWidget(widget);
    }
    QCefWidget *GetWidget() const { return cefWidget.data(); }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QPointer<QCefWidget> cefWidget;
};

// The start-up script that gives a pop-out chat page its channel's live
// dashboard as referrer; empty for other addresses.
std::string BrowserDockReferrerScript(const QString &url);

class ExtraBrowsersModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    // Lists the custom docks of `main`.
    ExtraBrowsersModel(QObject *parent, VYNBasic *main);

    struct Item {
        int prevIdx;
        QString title;
        QString url;
    };

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    void Reset();
    void AddDeleteButton(int idx);
    void CheckToAdd();
    void UpdateItem(Item &item);
    void Apply();
    void TabSelection(bool forward);

    QList<Item> items;
    QList<int> deleted;
    QString newTitle;
    QString newURL;

private:
    VYNBasic *main;

public slots:
    void Init();
    void DeleteItem();
};

class ExtraBrowsersDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit ExtraBrowsersDelegate(ExtraBrowsersModel *model_) : QStyledItemDelegate(nullptr), model(model_) {}

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    bool eventFilter(QObject *object, QEvent *event) override;
    void RevertText(QLineEdit *edit);
    bool UpdateText(QLineEdit *edit);
    bool ValidName(const QString &text) const;

    ExtraBrowsersModel *model;
};

class DelButton : public QPushButton
{
    Q_OBJECT

public:
    explicit DelButton(QModelIndex index_) : QPushButton(), index(index_) {}

    QPersistentModelIndex index;
};

class EditWidget : public QLineEdit
{
    Q_OBJECT

public:
    EditWidget(QWidget *parent, QModelIndex index_) : QLineEdit(parent), index(index_) {}

    QPersistentModelIndex index;
};

class VYNExtraBrowsers : public QDialog
{
    Q_OBJECT

public:
    explicit VYNExtraBrowsers(QWidget *parent);
    ~VYNExtraBrowsers() override;

    void closeEvent(QCloseEvent *event) override;

    ExtraBrowsersModel *Model() const { return model; }
    QTableView *Table() const;

public slots:
    void on_apply_clicked();

private:
    std::unique_ptr<Ui_VYNExtraBrowsers> ui;
    ExtraBrowsersModel *model;
    // The two column delegates; the view does not own them.
    std::unique_ptr<ExtraBrowsersDelegate> titleDelegate;
    std::unique_ptr<ExtraBrowsersDelegate> urlDelegate;
};

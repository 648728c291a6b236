#pragma once

// The import dialog: a table of candidate collection files, filled by the
// automatic search, by dropping files or folders, by the "Add" button and by
// typing into the always-present empty last row. "Import" writes every ticked
// row as a new scene-collection file.

#include <QAbstractTableModel>
#include <QDialog>
#include <QPointer>
#include <QStyledItemDelegate>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

class QWidget;
class Ui_VYNImporter;

class ImporterModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Roles {
        PathListRole = Qt::UserRole + 1, // a list of paths to set into the row
        AutoPathRole,                    // one path found by the automatic search
        EmptyRowRole,                    // whether the row is empty
    };

    struct ImporterEntry {
        QString path;
        QString program;
        QString name;
        bool selected = false;
        bool empty = false;
    };

    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    void checkInputPath(int row);

private:
    void InsertRows(int at, const QStringList &paths, bool selected);

    QList<ImporterEntry> options;
};

class ImporterEntryPathItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;

protected:
    bool eventFilter(QObject *object, QEvent *event) override;

private slots:
    void updateText();

private:
    void handleBrowse(QWidget *container);
    void handleClear(QWidget *container);

    const char *const PATH_LIST_PROP = "pathList";
};

class VYNImporter : public QDialog
{
    Q_OBJECT

public:
    explicit VYNImporter(QWidget *parent = nullptr);
    ~VYNImporter() override;

    void addImportOption(const QString &path, bool automatic);

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

public slots:
    void browseImport();
    // Reads the ticked files on a thread of its own, so the window stays
    // responsive and shows its progress; each file read is written as a new
    // collection here, and importFinished follows the last one.
    void importCollections();
    void dataChanged();
    void reject() override;

signals:
    void importFinished();

private:
    friend class ImporterDialogTest;

    struct ImportedFile;
    void WriteImportedFile(const ImportedFile &file);
    void FinishImport();

    QPointer<ImporterModel> optionsModel;
    std::unique_ptr<Ui_VYNImporter> ui;
    std::thread importThread;
    std::atomic<bool> stopImport{false};
    bool importing = false;
    QStringList importFailures;
};

// When a collection named name exists, changes name to the first free
// "name N" (N = 2, 3, ...) and returns true.
bool GetUnusedName(std::string &name);

// Writes an imported collection object as a new scene-collection file in the
// per-user scene folder under a free file name; file receives that name
// (without folder and extension). False when nothing could be written.
bool WriteImportedCollection(const nlohmann::json &collection, std::string &file);

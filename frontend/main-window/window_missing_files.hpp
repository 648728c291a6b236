#pragma once

#include <QAbstractTableModel>
#include <QDialog>
#include <QIcon>
#include <QList>
#include <QPointer>
#include <QStyledItemDelegate>

#include <memory>

#include <vyn.h>

class Ui_VYNMissingFiles;

// setData with this role appends a row from [path, source name].
constexpr int AddEntryRole = Qt::UserRole + 1;

namespace MissingFilesColumn
{
enum { Source, OriginalPath, NewPath, State, Count };
}

enum class MissingFilesState : int32_t { Missing = 0, Found = 1, Replaced = 2, Cleared = 3 };

// Edits a path cell of the missing-files table: a line edit with a browse
// button and, for the new-file column, a clear button.
class MissingFilesPathItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    MissingFilesPathItemDelegate(bool isOutput, const QString &defaultPath);

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // Name of the property through which an editor hands the model a list of
    // paths chosen with its buttons.
    static constexpr const char *PATH_LIST_PROP = "pathList";

private:
    bool selectsFile;
    QString defaultPath;

    void handleBrowse(QWidget *container);
    void handleClear(QWidget *container);
};

// One row per missing file: the source, the missing path, what replaces it
// and the resulting state.
class MissingFilesModel : public QAbstractTableModel
{
    Q_OBJECT

    friend class VYNMissingFiles;

public:
    explicit MissingFilesModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    int found() const;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;

    struct MissingFileEntry {
        MissingFilesState state = MissingFilesState::Missing;
        QString sourceName;
        QString missingFile;
        QString newFile;
    };

    QList<MissingFileEntry> files;

    // Looks in the folder of `path` for the other missing files and fills in
    // those it finds; asks once before the first, unless skipPrompt.
    void fileCheckLoop(QList<MissingFileEntry> entries, QString path, bool skipPrompt);

    QIcon warningIcon;
    bool searchEnabled = true;
};

// Offers the files a scene collection's sources cannot find and hands the
// user's replacements back to the sources.
class VYNMissingFiles : public QDialog
{
    Q_OBJECT
    Q_PROPERTY(QIcon warningIcon READ GetWarningIcon WRITE SetWarningIcon DESIGNABLE true)

public:
    // Takes over the list: it is destroyed with the dialog.
    explicit VYNMissingFiles(vyn_missing_files_t *files, QWidget *parent = nullptr);
    ~VYNMissingFiles() override;

    void addMissingFile(const char *originalPath, const char *sourceName);

    QIcon GetWarningIcon();
    void SetWarningIcon(const QIcon &icon);

    MissingFilesModel *model() const { return filesModel; }

public slots:
    void saveFiles();
    void browseFolders();
    void dataChanged();

private:
    friend class MissingFilesTest;

    QPointer<MissingFilesModel> filesModel;
    std::unique_ptr<Ui_VYNMissingFiles> ui;
    vyn_missing_files_t *fileStore;
};

#pragma once

// The remux window: a queue of recordings whose streams are copied into an
// ".mp4" file beside each of them, without re-encoding. The queue is a
// table model with a state per entry; a worker on a thread of its own runs
// one engine remux job at a time and reports its progress.

#include <QAbstractTableModel>
#include <QDialog>
#include <QFileInfo>
#include <QList>
#include <QMutex>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QThread>

#include <atomic>
#include <memory>

class Ui_VYNRemux;
class VYNEventFilter;
class QPushButton;

enum RemuxEntryState : int32_t { Empty, Ready, Pending, InProgress, Complete, InvalidPath, Error };

enum RemuxQueueColumn { StateColumn, SourceColumn, TargetColumn, RemuxQueueColumnCount };

enum RemuxQueueRole { QueueStateRole = Qt::UserRole, DroppedPathsRole };

class RemuxQueueModel : public QAbstractTableModel
{
    Q_OBJECT

    friend class VYNRemux;

public:
    struct RemuxQueueEntry {
        RemuxEntryState state = Empty;
        QString sourcePath;
        QString targetPath;
    };

    explicit RemuxQueueModel(QObject *parent = nullptr) : QAbstractTableModel(parent) {}

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;

    // The existing targets of the entries that are ready, in queue order.
    QFileInfoList checkForOverwrites() const;
    bool checkForErrors() const;
    bool canClearFinished() const;
    void clearAll();
    void clearFinished();

    // A run: ready entries wait, then are handed out one after the other;
    // what is still waiting at the end is ready again.
    void beginProcessing();
    void endProcessing();
    bool beginNextEntry(QString &inputPath, QString &outputPath);
    void finishEntry(bool success);

    const QList<RemuxQueueEntry> &Entries() const { return entries; }
    bool Running() const { return running; }

private:
    // Validates the entry's source and derives its target.
    void checkInputPath(int row);
    bool IsInsertionRow(int row) const { return !running && row == entries.size(); }
    void AnnounceStateColumn();

    QList<RemuxQueueEntry> entries;
    bool running = false;
    bool autoRemux = false;
};

// The in-cell path editor of the source and target columns: a line edit
// with a browse button (and, for a queued source, a button that removes the
// entry).
class RemuxEntryPathItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    RemuxEntryPathItemDelegate(bool isOutput, const QString &defaultPath, QObject *parent = nullptr);

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    void handleBrowse(QWidget *container) const;
    void handleClear(QWidget *container) const;

protected:
    bool eventFilter(QObject *object, QEvent *event) override;

private slots:
    void updateText();

private:
    bool forTarget;
    QString startFolder;
};

// Runs remux jobs on the thread it was moved to.
class RemuxWorker : public QObject
{
    Q_OBJECT

    friend class VYNRemux;

public:
    RemuxWorker() = default;

    // Read without the lock by the window; written by the worker around a
    // job and by the window (under progressLock) to abort it.
    bool JobActive() const { return jobActive.load(); }

    // The engine's progress report during a job (0 to 100); false stops it.
    static bool ProgressCallback(void *data, float percent);

signals:
    void updateProgress(float percent);
    void remuxFinished(bool success);

public slots:
    void remux(const QString &source, const QString &target);

private:
    QMutex progressLock;
    std::atomic<bool> jobActive = false;
    float reportedProgress = 0.0f;
};

class VYNRemux : public QDialog
{
    Q_OBJECT

public:
    explicit VYNRemux(const char *recPath, QWidget *parent = nullptr, bool autoRemux = false);
    ~VYNRemux() override;

    void AutoRemux(QString inFile, QString outFile);

    RemuxQueueModel *Model() const { return queueModel; }

signals:
    void remux(const QString &source, const QString &target);

public slots:
    void rowCountChanged(const QModelIndex &parent, int first, int last);
    void updateProgress(float percent);
    void remuxFinished(bool success);
    void beginRemux();
    bool stopRemux();
    void clearFinished();
    void clearAll();

protected:
    void closeEvent(QCloseEvent *event) override;
    void reject() override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void remuxNextEntry();
    QPushButton *RemuxButton() const;
    QPushButton *ClearFinishedButton() const;
    QPushButton *ClearAllButton() const;

    RemuxQueueModel *queueModel = nullptr;
    QThread remuxer;
    QPointer<RemuxWorker> worker;
    std::unique_ptr<Ui_VYNRemux> ui;
    // Children of the window.
    RemuxEntryPathItemDelegate *sourceDelegate = nullptr;
    RemuxEntryPathItemDelegate *targetDelegate = nullptr;
    QPointer<VYNEventFilter> shortcutFilter;
    bool autoRemux;
    QString autoTargetFile;
};

// The "Exporter..." dialog: where it sits in the File menu and when it can be chosen; the size it
// shows is the file it saves; a change stops the computation under way; "Tenir sous" sets the
// controls to what it found and says what it gave up.
#include "app_fixtures.h"
#include "modal_user.h"

#include "dialogs/uexport.h"
#include "support/corpus.h"

#include "document/gif_export.h"

#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>

#include <filesystem>
#include <functional>

using fixtures::FormUnderTest;

namespace {

/** A screen-recording-like GIF: text rows on a window, a patch of noise that moves each frame. */
QString writeRecording(const QString &path, int frames, int w, int h)
{
    // Builds a GIF whose global table has 256 entries, so every byte value a pixel takes, noise
    // included, is a valid index.
    doc::TGIFImage image;
    image.header.width = uint16_t(w);
    image.header.height = uint16_t(h);
    for (int i = 0; i < 256; ++i)
        image.header.colorMap.entries.push_back({uint8_t(i), uint8_t((i * 37) & 255), uint8_t(255 - i)});
    // A fixed seed makes the noise, and so the file, the same on every run.
    uint32_t seed = 12345;
    for (int f = 0; f < frames; ++f) {
        std::vector<uint8_t> px(std::size_t(w) * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Text-like cells: where y % 12 < 6 and x % 9 < 6 the index is 40 plus the cell
                // column mod 20 (x = 20 gives 40 + 2 = 42); elsewhere index 7 is the window.
                uint8_t v = y % 12 < 6 && x % 9 < 6 ? uint8_t(40 + (x / 9) % 20) : 7;
                // The noise patch is a third of the width and the middle third of the height, and
                // starts 3 pixels further right each frame. For 640 × 480 and 60 frames, the last
                // patch spans x 177 to 389, still inside the screen.
                if (x >= f * 3 && x < f * 3 + w / 3 && y >= h / 3 && y < 2 * h / 3) {
                    // A linear congruential step; the top byte of the state is the pixel's index.
                    seed = seed * 1103515245u + 12345u;
                    v = uint8_t(seed >> 24);
                }
                px[std::size_t(y) * w + x] = v;
            }
        doc::TGIFSubImage frame;
        frame.width = uint16_t(w);
        frame.height = uint16_t(h);
        frame.setPixels(std::move(px));
        // Each frame shows for 8 hundredths of a second.
        frame.addGraphicControl()->delay = 8;
        image.appendFrame(std::move(frame));
    }
    // Returns the path so that a caller can write the file and open it in one expression.
    doc::saveToFile(image, path.toStdString());
    return path;
}

} // namespace

class TestExportDialog : public QObject
{
    Q_OBJECT

    QTemporaryDir mDir;
    // A new form is made for each test by init() and dropped by cleanup(), so no document or
    // queued answer carries over.
    std::unique_ptr<FormUnderTest> t;

    QString file(const QString &name) const { return mDir.filePath(name); }

    void open(const QString &path)
    {
        // The fake prompter answers the next open dialog with this path, and FileOpen1Execute
        // takes it from the queue.
        t->prompter->openFiles.push_back({path});
        t->form->FileOpen1Execute(app::TMainform::OpenSource::Dialog);
        QVERIFY(t->form->document() && t->form->document()->count() > 0);
    }

    dialogs::TExport::Prompts prompts()
    {
        dialogs::TExport::Prompts p;
        // Routes the dialog's save choice and its errors through the fake prompter, so a path
        // pushed on saveFiles decides where save() writes.
        p.chooseSaveFile = [this] { return t->prompter->chooseSaveFile({QStringLiteral("Exporter"), {}, {}, {}}); };
        p.showError = [this](const QString &text) { t->prompter->ask(app::MessageKind::Error, text, app::Buttons::Ok); };
        return p;
    }

    /** Waits for the exact size of the settings shown; false when it does not come. */
    static bool exactShown(dialogs::TExport &dialog)
    {
        // The result shown is exact only once current() exists and was computed for the settings
        // the controls now hold. Until then, the figure may belong to earlier settings.
        return QTest::qWaitFor([&] { return dialog.current() && dialog.current()->settings == dialog.settings(); }, 30000);
    }

private slots:
    void init() { t = std::make_unique<FormUnderTest>(); }
    void cleanup() { t.reset(); }

    void menuItemSitsUnderTheOptimisedSaveAndNeedsFrames()
    {
        auto *menu = t->form->findChild<QMenu *>(QStringLiteral("File1"));
        QVERIFY(menu);
        const QList<QAction *> items = menu->actions();
        // The export item must come right after the item named "eos" in the File menu.
        const qsizetype eos = items.indexOf(t->form->action(QStringLiteral("eos")));
        QVERIFY(eos >= 0 && eos + 1 < items.size());
        QCOMPARE(items[eos + 1], t->form->action(QStringLiteral("exporter")));
        QCOMPARE(items[eos + 1]->text(), QStringLiteral("E&xporter..."));

        // A new document has no frame: nothing to export.
        menu->popup(t->form->mapToGlobal(QPoint(20, 20)));
        // The enabled state is read while the menu is shown. A new document has no frame, so the
        // item is disabled.
        QVERIFY(!t->form->action(QStringLiteral("exporter"))->isEnabled());
        menu->hide();

        open(writeRecording(file(QStringLiteral("menu.gif")), 4, 40, 30));
        menu->popup(t->form->mapToGlobal(QPoint(20, 20)));
        QVERIFY(t->form->action(QStringLiteral("exporter"))->isEnabled());
        menu->hide();

        // Chosen from the menu, the dialog saves through the window's file dialog what it shows.
        const QString saved = file(QStringLiteral("from-menu.gif"));
        // The window's file dialog will answer with this path when the dialog saves.
        t->prompter->saveFiles.push_back(saved);
        qint64 shown = -1;
        // Runs when a modal opens. It waits for the exact size, records it, then saves.
        ModalUser user([&](QWidget *modal) {
            auto *dialog = qobject_cast<dialogs::TExport *>(modal);
            QVERIFY(dialog);
            QVERIFY(exactShown(*dialog));
            shown = qint64(dialog->current()->size());
            dialog->Enregistrer->click();
        });
        t->form->action(QStringLiteral("exporter"))->trigger();
        // Exactly one modal dialog opened, and it was the export dialog.
        QCOMPARE(user.seen, QStringList{QStringLiteral("Exporter")});
        QCOMPARE(t->prompter->dialogs.last().title, QStringLiteral("Exporter"));
        // The bytes written match the figure read from the dialog before saving.
        QCOMPARE(QFileInfo(saved).size(), shown);
    }

    void theSizeShownIsTheFileSavedForEachSetting()
    {
        open(writeRecording(file(QStringLiteral("sizes.gif")), 6, 64, 48));
        dialogs::TExport dialog(*t->form->document(), 2, prompts());
        dialog.show();
        struct Change {
            const char *name;
            std::function<void()> apply;
        };
        // The changes add up: each keeps the controls the earlier ones set, so the level 2 case
        // still has 16 colours and Tramage index 2.
        const Change changes[] = {
            {"default", [] {}},
            {"level 0", [&] { dialog.Niveau->setCurrentIndex(0); }},
            {"level 1, 16 colours ordered", [&] {
                 dialog.Niveau->setCurrentIndex(1);
                 dialog.Couleurs->setValue(16);
                 dialog.Tramage->setCurrentIndex(2);
             }},
            {"level 2 lossy 60, every 2nd dropped", [&] {
                 dialog.Niveau->setCurrentIndex(2);
                 dialog.Perte->setValue(60);
                 dialog.Retirer->setValue(2);
             }},
        };
        int n = 0;
        for (const Change &c : changes) {
            c.apply();
            QVERIFY2(exactShown(dialog), c.name);
            const auto result = dialog.current();
            // The figure shown is the file's size, and the file is what the engine makes of the document.
            QVERIFY2(dialog.Taille->text().contains(QLocale().toString(qulonglong(result->size()))), c.name);
            // An independent export of the same document with the same settings must give the same
            // bytes.
            QCOMPARE(result->bytes, doc::exportCopy(*t->form->document(), dialog.settings()).bytes);
            QCOMPARE(dialog.Images->count(), int(result->frameBytes.size()));
            QVERIFY2(!dialog.Apercu->pixmap().isNull(), c.name);
            // n numbers the files so that each setting saves to a file of its own.
            const QString saved = file(QStringLiteral("sizes-%1.gif").arg(n++));
            t->prompter->saveFiles.push_back(saved);
            QVERIFY(dialog.save());
            QCOMPARE(QFileInfo(saved).size(), qint64(result->size()));
        }
        // With 6 frames and every 2nd dropped, 6 - 6 / 2 = 3 frames remain.
        QCOMPARE(dialog.Images->count(), 3); // every 2nd of 6 dropped
        QVERIFY(dialog.Perte->isEnabled());
        dialog.Niveau->setCurrentIndex(1);
        QVERIFY(!dialog.Perte->isEnabled()); // lossy is the level-2 encoder's
    }

    void aChangeStopsTheComputationUnderWay()
    {
        // Sixty frames of 640 × 480 keep the computation running long enough to be interrupted.
        open(writeRecording(file(QStringLiteral("long.gif")), 60, 640, 480));
        dialogs::TExport dialog(*t->form->document(), 0, prompts());
        dialog.show();
        QVERIFY(exactShown(dialog));
        QSignalSpy cancelled(&dialog, &dialogs::TExport::computationCancelled);
        // Dithered colours over every frame take a while: something is changed as soon as the
        // work is said to have begun, not after a wait in which it may have ended.
        bool changed = false;
        // Fires when a computation starts. Only the first start with Tramage at index 1, the
        // dithered one, changes Perte, which should cancel that work.
        const auto connection = connect(&dialog, &dialogs::TExport::computationStarted, &dialog, [&] {
            if (!changed && dialog.Tramage->currentIndex() == 1) {
                changed = true;
                dialog.Perte->setValue(30);
            }
        });
        // Changing Couleurs first means the start with index 1 set comes from the change of
        // Tramage.
        dialog.Couleurs->setValue(32);
        dialog.Tramage->setCurrentIndex(1);
        QTRY_VERIFY(changed);
        // Disconnected so that the computation started by the change of Perte triggers nothing
        // more.
        disconnect(connection);
        QTRY_VERIFY_WITH_TIMEOUT(cancelled.count() >= 1, 30000);
        QVERIFY(exactShown(dialog));
        // The shown result carries the last change, not the cancelled one.
        QCOMPARE(dialog.current()->settings.lossy, 30);
        QCOMPARE(dialog.current()->bytes, doc::exportCopy(*t->form->document(), dialog.settings()).bytes);
    }

    void tenirSousSetsTheControlsAndSaysWhatItGaveUp()
    {
        if (!std::filesystem::is_directory(testsupport::corpusDir()))
            QSKIP("test corpus not found");
        open(QString::fromStdString(testsupport::corpusPath("blink-images/resources/quicksort.gif").string()));
        dialogs::TExport dialog(*t->form->document(), 0, prompts());
        dialog.show();
        QVERIFY(exactShown(dialog));
        const std::size_t lossless = dialog.current()->size();
        // The target in Ko is 80 % of the lossless size over 1000, truncated: 250 000 bytes gives
        // 200.
        const int target = int(double(lossless) * 0.8 / 1000.0);
        dialog.Cible->setValue(target);
        // The button's label follows the target.
        QCOMPARE(dialog.Tenir->text(), QStringLiteral("Tenir sous %1 Ko").arg(target));
        QSignalSpy finished(&dialog, &dialogs::TExport::fitFinished);
        dialog.Tenir->click();
        QTRY_VERIFY_WITH_TIMEOUT(finished.count() == 1, 60000);
        // The first argument of fitFinished tells whether the target was met.
        QCOMPARE(finished.first().first().toBool(), true);
        // The controls show what was found, and the figure is its file.
        QVERIFY(dialog.current());
        QCOMPARE(dialog.current()->settings, dialog.settings());
        QVERIFY(dialog.Perte->value() > 0);
        QVERIFY(dialog.Couleurs->value() < 256);
        // Ko counts 1000 bytes here: the result must not exceed target × 1000.
        QVERIFY(dialog.current()->size() <= std::size_t(target) * 1000);
        QVERIFY2(dialog.Sacrifices->text().startsWith(QStringLiteral("Pour tenir sous %1 Ko : ").arg(target)),
                 qPrintable(dialog.Sacrifices->text()));
        QVERIFY2(dialog.Sacrifices->text().contains(QStringLiteral("perte %1").arg(dialog.Perte->value())),
                 qPrintable(dialog.Sacrifices->text()));
        QVERIFY2(dialog.Sacrifices->text().contains(QStringLiteral("%1 couleurs").arg(dialog.Couleurs->value())),
                 qPrintable(dialog.Sacrifices->text()));
        const QString saved = file(QStringLiteral("fit.gif"));
        t->prompter->saveFiles.push_back(saved);
        QVERIFY(dialog.save());
        QVERIFY(QFileInfo(saved).size() <= qint64(target) * 1000);

        // A size nothing reaches is said so, with the smallest file found.
        dialog.Cible->setValue(1);
        dialog.Tenir->click();
        // The spy keeps the earlier emission, so the second search is the second entry.
        QTRY_VERIFY_WITH_TIMEOUT(finished.count() == 2, 60000);
        QCOMPARE(finished.last().first().toBool(), false);
        QVERIFY2(dialog.Sacrifices->text().startsWith(QStringLiteral("Impossible de tenir sous 1 Ko : ")),
                 qPrintable(dialog.Sacrifices->text()));
    }

    void enterTakesTheValueTypedAndRunsTheSearchOnlyFromItsTarget()
    {
        // The figure follows every change: Enter in a field of the settings only takes the value
        // typed; it does not run the search, which would set every field otherwise. Enter in the
        // target's field runs it.
        if (!std::filesystem::is_directory(testsupport::corpusDir()))
            QSKIP("test corpus not found");
        open(QString::fromStdString(testsupport::corpusPath("blink-images/resources/quicksort.gif").string()));
        dialogs::TExport dialog(*t->form->document(), 0, prompts());
        dialog.show();
        // Key clicks need the window shown, so that the fields can take focus.
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QVERIFY(exactShown(dialog));
        QSignalSpy finished(&dialog, &dialogs::TExport::fitFinished);
        // For each field, Ctrl+A selects the text, "40" replaces it and Return commits it.
        for (QSpinBox *field : {dialog.Perte, dialog.Couleurs}) {
            field->setFocus();
            QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(field, QStringLiteral("40"));
            QTest::keyClick(field, Qt::Key_Return);
            QCOMPARE(field->value(), 40);
        }
        // Enter from the keypad on the Tramage box must not start the search either.
        QTest::keyClick(dialog.Tramage, Qt::Key_Enter, Qt::KeypadModifier);
        QVERIFY(exactShown(dialog));
        QCOMPARE(dialog.current()->settings.lossy, 40);
        QCOMPARE(dialog.current()->settings.colours, 40);
        // No search ran, so fitFinished never fired and no sacrifices are listed.
        QCOMPARE(finished.count(), 0);
        QVERIFY2(dialog.Sacrifices->text().isEmpty(), qPrintable(dialog.Sacrifices->text()));

        dialog.Cible->setFocus();
        QTest::keyClick(dialog.Cible, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(dialog.Cible, QStringLiteral("1"));
        // Return in the target's field, unlike in the other fields, runs the search. A target of 1
        // Ko cannot be met.
        QTest::keyClick(dialog.Cible, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(finished.count() == 1, 60000);
        QVERIFY2(dialog.Sacrifices->text().startsWith(QStringLiteral("Impossible de tenir sous 1 Ko : ")),
                 qPrintable(dialog.Sacrifices->text()));
    }
};

QTEST_MAIN(TestExportDialog)
#include "test_export_dialog.moc"

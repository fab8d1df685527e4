/*
** The file dialog and the change-directory dialog on real files in a
** fresh temporary directory: matching without regard to case, choosing by
** typing, by the list and after moving into a directory, filtering by a
** typed wildcard, cancelling, history recall, and changing the process's
** directory.
*/
#include "fixture.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class TvFileDialog : public TvTest {
protected:
    void SetUp() override
    {
        TvTest::SetUp();
        char tmpl[] = "/tmp/tv-files-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = fs::canonical(tmpl).string();
        for (const char *f : {"ALPHA.SCD", "beta.scd", "gamma.txt", "sub/inner.SCD"}) {
            fs::create_directories(fs::path(dir + "/" + f).parent_path());
            std::ofstream(dir + "/" + f) << "x\n";
        }
        fs::create_directory(dir + "/sub/deeper");
        old = fs::current_path();
        fs::current_path(dir);
    }
    void TearDown() override
    {
        fs::current_path(old);
        fs::remove_all(dir);
    }

    /* Runs the dialog as the application does; name in, name out. */
    ushort runFileDialog(TTestApp &app, std::string &name, ushort options = fdOpenButton)
    {
        TFileDialog *d = new TFileDialog(name.c_str(), "Import Schema", "~N~ame", options, 100);
        EXPECT_NE(app.validView(d), nullptr);
        char rec[80] = {};
        strncpy(rec, name.c_str(), 79);
        d->setData(rec);
        lastDialog = d;
        ushort r = app.deskTop->execView(d);
        if (r != cmCancel) {
            d->getData(rec);
            name = rec;
        }
        TObject::destroy(d);
        lastDialog = nullptr;
        return r;
    }

    std::vector<std::string> listed() const
    {
        std::vector<std::string> v;
        TStringCollection *c = lastDialog->fileList->list();
        for (int i = 0; c && i < c->getCount(); i++)
            v.push_back(c->at(i));
        return v;
    }

    std::string dir;
    fs::path old;
    TFileDialog *lastDialog = nullptr;
};

TEST_F(TvFileDialog, ChoosesByTypingByListAndInsideADirectory)
{
    struct Case {
        const char *name;
        std::vector<ushort> keys;
        const char *typed;      /* typed after the keys, then Enter */
        ushort result;
        const char *chosen;
    } cases[] = {
        {"typing a name", {}, "beta.scd", cmFileOpen, "beta.scd"},
        {"typing a new name", {}, "new.scd", cmFileOpen, "new.scd"},
        {"typing a path", {}, "sub/inner.SCD", cmFileOpen, "sub/inner.SCD"},
        {"the list", {kbTab, kbDown}, "", cmFileOpen, "ALPHA.SCD"},
        {"the list, double click", {}, nullptr, cmFileOpen, "beta.scd"},
        {"typing a directory, then the list", {'s', 'u', 'b', kbEnter, kbTab, kbEnd}, "",
         cmFileOpen, "sub/inner.SCD"},
        {"into a directory by the list", {kbTab, kbEnd, kbEnter, kbEnd}, "",
         cmFileOpen, "sub/inner.SCD"},
        {"up again by ..", {'s', 'u', 'b', kbEnter, '.', '.', kbEnter}, "beta.scd",
         cmFileOpen, "beta.scd"},
        {"Esc", {'x'}, nullptr, cmCancel, "*.SCD"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TTestApp app;
        for (ushort k : c.keys)
            term->key(k);
        if (c.typed) {
            term->text(c.typed);
            term->key(kbEnter);
        } else if (c.result == cmCancel) {
            term->key(kbEsc);
        } else {
            term->then([&] {
                TPoint p = term->find("beta.scd");
                term->click(p.x, p.y);
                term->click(p.x, p.y, true);
            });
        }
        std::string name = "*.SCD";
        EXPECT_EQ(runFileDialog(app, name), c.result);
        EXPECT_EQ(name, c.chosen);
    }
}

TEST_F(TvFileDialog, ListsMatchingFilesWithoutRegardToCaseAndDirectories)
{
    TTestApp app;
    term->then([&] {
        EXPECT_EQ(listed(), (std::vector<std::string>{"../", "ALPHA.SCD", "beta.scd", "sub/"}));
        EXPECT_EQ(lastDialog->directory(), dir + "/");
        EXPECT_NE(term->find("ALPHA.SCD").x, -1);
        EXPECT_NE(term->find("Import Schema").x, -1);
        EXPECT_NE(term->find("Open").x, -1);
        EXPECT_NE(term->find("Cancel").x, -1);
    });
    /* A typed wildcard filters, and the dialog goes on. */
    term->text("*.TXT");
    term->key(kbEnter);
    term->then([&] {
        EXPECT_EQ(listed(), (std::vector<std::string>{"../", "gamma.txt", "sub/"}));
        EXPECT_EQ(lastDialog->wildCard(), "*.TXT");
    });
    /* Into sub by typing, where the filter still holds. */
    term->text("sub");
    term->key(kbEnter);
    term->then([&] {
        EXPECT_EQ(listed(), (std::vector<std::string>{"../", "deeper/"}));
        EXPECT_EQ(lastDialog->directory(), dir + "/sub/");
    });
    term->then([&] {
        TPoint cancel = term->find("Cancel");
        term->click(cancel.x, cancel.y);
    });
    std::string name = "*.SCD";
    EXPECT_EQ(runFileDialog(app, name), cmCancel);
    EXPECT_EQ(name, "*.SCD");
}

TEST_F(TvFileDialog, OkButtonVariantAndHistoryRecall)
{
    TTestApp app;
    term->text("beta.scd");
    term->key(kbEnter);
    std::string name = "*.SCD";
    EXPECT_EQ(runFileDialog(app, name, fdOKButton), cmOK);
    EXPECT_EQ(name, "beta.scd");
    EXPECT_EQ(historyCount(100), 1);

    /* The next dialog of the same history recalls it with Up. */
    term->keys({kbUp, kbEnter});
    name = "*.SCD";
    EXPECT_EQ(runFileDialog(app, name), cmFileOpen);
    EXPECT_EQ(name, "beta.scd");

    /* Or from the drop-down under the icon, newest first. */
    historyAdd(100, "ALPHA.SCD");
    term->then([&] {
        TPoint icon = term->find("▐↓▌");
        term->click(icon.x + 1, icon.y);
    });
    term->then([&] {
        TPoint newest = term->find("ALPHA.SCD");
        TPoint older = term->find("beta.scd");
        EXPECT_EQ(older.y, newest.y + 1);
    });
    term->keys({kbDown, kbEnter, kbEnter});   /* pick the older, then open */
    name = "*.SCD";
    EXPECT_EQ(runFileDialog(app, name), cmFileOpen);
    EXPECT_EQ(name, "beta.scd");
}

class TvChDir : public TvFileDialog {
protected:
    ushort runChDir(TTestApp &app)
    {
        TView *d = app.validView(new TChDirDialog(0, 0));
        EXPECT_NE(d, nullptr);
        ushort r = app.deskTop->execView(d);
        TObject::destroy(d);
        return r;
    }
};

TEST_F(TvChDir, ShowsTheTreeAndChangesDirectoryOnOK)
{
    TTestApp app;
    term->then([&] {
        EXPECT_NE(term->find("Change Directory").x, -1);
        std::string leaf = fs::path(dir).filename().string();
        TPoint here = term->find("    " + leaf);      /* two steps below the root */
        TPoint sub = term->find("      sub");        /* its child, one more */
        ASSERT_GE(here.y, 0);
        EXPECT_EQ(sub.y, here.y + 1);
        EXPECT_EQ(sub.x, here.x);
    });
    term->keys({kbTab, kbDown, kbEnter});       /* to the tree, onto sub, OK */
    EXPECT_EQ(runChDir(app), cmOK);
    EXPECT_EQ(fs::current_path(), fs::path(dir + "/sub"));

    /* Typing a relative name works too, and Chdir moves the tree there. */
    term->text("deeper");
    term->then([&] {
        TPoint b = term->find("Chdir");
        term->click(b.x, b.y);
    });
    term->then([&] { EXPECT_NE(term->find("deeper").x, -1); });
    term->key(kbAltK);               /* Enter would press the focused Chdir */
    EXPECT_EQ(runChDir(app), cmOK);
    EXPECT_EQ(fs::current_path(), fs::path(dir + "/sub/deeper"));
}

TEST_F(TvChDir, RefusesWhatIsNoDirectoryAndCancelKeepsTheDirectory)
{
    TTestApp app;
    term->text("gamma.txt");
    term->key(kbEnter);
    term->then([&] {
        EXPECT_NE(term->find("Invalid directory").x, -1);
        EXPECT_NE(term->find("Error").x, -1);
    });
    term->key(kbEnter);                          /* OK on the error box */
    term->then([&] { EXPECT_NE(term->find("Change Directory").x, -1); });
    term->key(kbEsc);
    EXPECT_EQ(runChDir(app), cmCancel);
    EXPECT_EQ(fs::current_path(), fs::path(dir));
}

} // namespace

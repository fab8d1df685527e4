/*
** What the framework's tests share: a fresh in-memory terminal for each
** test, every command enabled again, and a small application with the
** menus and status line of a typical program that records the commands
** that reach it.
*/
#ifndef QUARVEL_TESTS_TV_FIXTURE_H
#define QUARVEL_TESTS_TV_FIXTURE_H

#include "tv/tv.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

enum : ushort { cmDelete = 101, cmFlush = 102, cmGenerate = 103, cmSchema = 110,
                cmExport = 111, cmAbout = 109 };

class TTestApp : public TApplication {
public:
    TTestApp() : TApplication(&TProgram::initStatusLine, &TTestApp::initMenuBar,
                              &TProgram::initDeskTop) {}

    static TMenuBar *initMenuBar(TRect r)
    {
        r.b.y = r.a.y + 1;
        return new TMenuBar(r,
            *new TSubMenu("~D~atabase", kbAltD) +
                *new TMenuItem("~D~elete", cmDelete, kbNoKey) +
                *new TMenuItem("~F~lush", cmFlush, kbNoKey) +
                *new TMenuItem("~G~enerate", cmGenerate, kbNoKey) +
                newLine() +
                *new TMenuItem("~A~bout", cmAbout, kbNoKey) +
                newLine() +
                *new TMenuItem("E~x~it", cmQuit, kbAltX, hcNoContext, "Alt-X") +
            *new TSubMenu("~I~mport", kbAltI) +
                *new TMenuItem("~S~chema", cmSchema, kbNoKey) +
            *new TSubMenu("~E~xport", kbAltE) +
                *new TMenuItem("~S~chema", cmExport, kbNoKey));
    }

    void handleEvent(TEvent &event) override
    {
        TApplication::handleEvent(event);
        if (event.what == evCommand) {
            commands.push_back(event.message.command);
            clearEvent(event);
        }
    }
    void outOfMemory() override { outOfMemoryCalls++; }
    bool lowMemory() override { return low; }

    std::vector<ushort> commands;
    int outOfMemoryCalls = 0;
    bool low = false;
};

class TvTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TScreen::useBackend(std::make_unique<TMemoryBackend>(80, 25));
        term = TScreen::memory();
        TCommandSet all;
        for (int c = 0; c < 256; c++)
            all += c;
        TView::setCommands(all);
        historyClear();
    }

    /* Does row y show text? */
    bool rowHas(int y, const std::string &text) const
    {
        return term->rowText(y).find(text) != std::string::npos;
    }

    TMemoryBackend *term = nullptr;
};

#endif

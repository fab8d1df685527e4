/*
** The demo program in a real terminal: tmux runs it in a detached session
** of 80 by 25, the test sends keys and reads the pane back, then makes
** the window larger and checks that the program follows.
*/
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>
#include <unistd.h>

namespace {

std::string run(const std::string &cmd)
{
    std::string out;
    FILE *p = popen(cmd.c_str(), "r");
    if (!p)
        return out;
    std::array<char, 4096> buf;
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0)
        out.append(buf.data(), n);
    pclose(p);
    return out;
}

class TvTerminal : public ::testing::Test {
protected:
    void SetUp() override
    {
        socket = "tv-test-" + std::to_string(getpid());
        tmux = "tmux -L " + socket + " ";
    }
    void TearDown() override { run(tmux + "kill-server 2>/dev/null"); }

    std::string screen() { return run(tmux + "capture-pane -p -t demo"); }

    /* Waits until the pane satisfies done (or about ten seconds have
    ** passed); the caller checks what it got. */
    std::string waitUntil(const std::function<bool(const std::string &)> &done)
    {
        std::string s;
        for (int i = 0; i < 200; i++) {
            s = screen();
            if (done(s))
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return s;
    }

    std::string waitFor(const std::string &text)
    {
        return waitUntil([&](const std::string &s) { return s.find(text) != std::string::npos; });
    }

    void keys(const std::string &k) { run(tmux + "send-keys -t demo " + k); }

    std::string socket, tmux;
};

TEST_F(TvTerminal, DemoDrawsMenusDialogsAndFollowsAResize)
{
    if (system("tmux -V >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no tmux";
    run(tmux + "new-session -d -s demo -x 80 -y 25 "
        "'env LANG=C.UTF-8 TERM=screen-256color " TV_DEMO "'");

    std::string s = waitFor("Alt-X Exit");
    EXPECT_NE(s.find("File  Window"), std::string::npos) << s;
    EXPECT_NE(s.find("░░░░"), std::string::npos) << s;

    keys("M-w");
    s = waitFor("List dialog");
    EXPECT_NE(s.find("Question"), std::string::npos) << s;

    keys("Enter");
    s = waitFor("Accounts - 5");
    EXPECT_NE(s.find("Names"), std::string::npos) << s;
    EXPECT_NE(s.find("Pick"), std::string::npos) << s;

    /* A message box from the menu, over the modeless dialog, answered. */
    keys("M-w q");
    s = waitFor("Do you like it?");
    EXPECT_NE(s.find("Confirm"), std::string::npos) << s;
    keys("n");
    s = waitFor("You answered No");
    keys("Enter");

    run(tmux + "resize-window -t demo -x 132 -y 43");
    auto rows = [](const std::string &s) {
        std::vector<std::string> r;
        for (size_t at = 0, nl; (nl = s.find('\n', at)) != std::string::npos; at = nl + 1)
            r.push_back(s.substr(at, nl - at));
        return r;
    };
    s = waitUntil([&](const std::string &s) {
        std::vector<std::string> r = rows(s);
        return r.size() == 43 && r[42].find("Alt-X Exit") != std::string::npos;
    });
    std::vector<std::string> r = rows(s);
    ASSERT_EQ(r.size(), 43u) << s;
    EXPECT_NE(r[42].find("Alt-X Exit"), std::string::npos) << s;
    ASSERT_GE(r[41].size(), 3u);
    EXPECT_EQ(r[41].substr(r[41].size() - 3), "░") << "desktop to the new edge";
    EXPECT_NE(s.find("Accounts - 5"), std::string::npos) << s;

    /* Down to a tiny window: every cell is the new screen's, the bottom
    ** right one too (the dialog's frame stood there before), and the
    ** program survives even a single cell. */
    run(tmux + "resize-window -t demo -x 10 -y 3");
    s = waitUntil([&](const std::string &s) {
        std::vector<std::string> r = rows(s);
        return r.size() == 3 && r[2].find("F10") != std::string::npos;
    });
    r = rows(s);
    ASSERT_EQ(r.size(), 3u) << s;
    EXPECT_EQ(r[2], " F10 Menu") << s;
    run(tmux + "resize-window -t demo -x 1 -y 1");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    run(tmux + "resize-window -t demo -x 80 -y 25");
    s = waitFor("Alt-X Exit");
    EXPECT_NE(s.find("Accounts - 5"), std::string::npos) << s;

    keys("M-x");
    for (int i = 0; i < 200 && run(tmux + "has-session -t demo 2>&1").empty(); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(run(tmux + "has-session -t demo 2>&1").empty()) << "still running";
}

} // namespace

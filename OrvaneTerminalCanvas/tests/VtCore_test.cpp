#include "vt/FrameCapture.h"
#include "vt/VtCore.h"
#include "vt/VtParser.h"
#include "vt/VtWidth.h"

#include <gtest/gtest.h>

using namespace orvane::vt;

namespace {
std::string line(const Core& c, int y) { return c.rowText(c.viewRow(y)); }
} // namespace

TEST(VtCore, WidthsComeFromTheCharacterTable) {
    struct W {
        char32_t cp;
        int width;
    };
    for (W w : {W{'a', 1}, W{0xe9, 1}, W{0x301, 0}, W{0x65e5, 2}, W{0x1f600, 2}, W{0xac00, 2}, W{0x200b, 0}})
        EXPECT_EQ(charWidth(w.cp), w.width) << std::hex << static_cast<unsigned>(w.cp);
}

TEST(VtCore, WideCharactersAndCombiningMarks) {
    Core c(10, 3);
    c.write("\xe6\x97\xa5" "a" "e\xcc\x81"); // wide, narrow, e + combining acute
    EXPECT_EQ(line(c, 0), "\xe6\x97\xa5" "ae\xcc\x81");
    EXPECT_EQ(c.cursorX(), 4);
    // Overwriting the right half of a wide character blanks its left half.
    c.write("\r\x1b[1C" "x");
    EXPECT_EQ(line(c, 0), " xae\xcc\x81");
    // A wide character that does not fit in the last column wraps whole.
    c.write("\r\n123456789\xe6\x97\xa5");
    EXPECT_EQ(line(c, 1), "123456789");
    EXPECT_EQ(line(c, 2), "\xe6\x97\xa5");
    EXPECT_TRUE(c.viewRow(1).wrapped);
}

TEST(VtCore, InvalidUtf8BecomesReplacementCharacters) {
    Core c(20, 2);
    c.write("a\xff" "b\xe6\x97" "c\xc3");
    c.write("\xa9"); // the sequence continues across writes
    EXPECT_EQ(line(c, 0), "a\xef\xbf\xbd" "b\xef\xbf\xbd" "c\xc3\xa9");
}

TEST(VtCore, PendingWrapAndAutowrapOff) {
    Core c(5, 3);
    c.write("abcde");
    EXPECT_EQ(c.cursorX(), 4);
    EXPECT_EQ(c.cursorY(), 0); // wrap waits for the next character
    c.write("\rX");
    EXPECT_EQ(line(c, 0), "Xbcde");
    c.write("\x1b[?7l\x1b[2;1Hvwxyz123");
    EXPECT_EQ(line(c, 1), "vwxy3");
    EXPECT_EQ(c.cursorY(), 1);
}

// At its limit the scrollback reuses its slots in place; over many laps of the ring it still
// holds the newest lines, in order, with their styles and wraps.
TEST(VtCore, FullScrollbackKeepsTheNewestLinesOverManyLaps) {
    Core c(8, 3, 5);
    for (int i = 0; i < 300; ++i)
        c.write((i == 296 ? "\x1b[1mb" : "l") + std::to_string(i) + (i == 297 ? "-wrapped" : "") + "\x1b[0m\r\n");
    ASSERT_EQ(c.scrollbackSize(), 5u);
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < c.scrollbackSize(); ++i)
        lines.push_back(c.rowText(c.scrollbackRow(i)));
    EXPECT_EQ(lines, (std::vector<std::string>{"l294", "l295", "b296", "l297-wra", "pped"}));
    EXPECT_TRUE(c.scrollbackRow(2).cells[0].attrs & Bold);
    EXPECT_FALSE(c.scrollbackRow(1).cells[0].attrs & Bold);
    EXPECT_TRUE(c.scrollbackRow(3).wrapped);
    EXPECT_EQ(line(c, 0), "l298");
}

TEST(VtCore, ScrollbackAndScrollRegions) {
    Core c(10, 4, 100);
    for (int i = 0; i < 10; ++i)
        c.write("line" + std::to_string(i) + "\r\n");
    EXPECT_EQ(c.scrollbackSize(), 7u);
    EXPECT_EQ(line(c, 0), "line7");
    // A region that does not start at the top scrolls without feeding the scrollback.
    c.write("\x1b[2;3r\x1b[3;1H\nnew\x1b[r");
    EXPECT_EQ(c.scrollbackSize(), 7u);
    EXPECT_EQ(line(c, 0), "line7");
    EXPECT_EQ(line(c, 1), "line9");
    EXPECT_EQ(line(c, 2), "new");
    c.scrollViewport(3);
    EXPECT_EQ(line(c, 0), "line4");
    c.write("more\r\n"); // output keeps the scrolled-back view on its text
    EXPECT_EQ(line(c, 0), "line4");
    c.scrollToBottom();
    EXPECT_TRUE(c.isAtBottom());
}

TEST(VtCore, AlternateScreenKeepsThePrimary) {
    Core c(10, 3);
    c.write("shell\r\n$ ");
    c.write("\x1b[?1049h\x1b[Hfull screen");
    EXPECT_TRUE(c.isAltScreen());
    EXPECT_EQ(line(c, 0), "full scree");
    c.write("\x1b[?1049l");
    EXPECT_FALSE(c.isAltScreen());
    EXPECT_EQ(line(c, 0), "shell");
    EXPECT_EQ(c.cursorX(), 2);
    EXPECT_EQ(c.cursorY(), 1);
}

TEST(VtCore, DirtyRowsNameOnlyChangedRows) {
    Core c(10, 5);
    c.takeDirtyRows();
    c.write("\x1b[3;1Hx");
    EXPECT_EQ(c.takeDirtyRows(), std::vector<int>{2});
    EXPECT_TRUE(c.takeDirtyRows().empty());
    c.write("\x1b[5;1H\n");
    EXPECT_EQ(c.takeDirtyRows().size(), 5u); // a scroll moves every row
}

TEST(VtCore, RepliesToQueries) {
    Core c(80, 24);
    std::string replies;
    c.events.reply = [&](std::string_view b) { replies += b; };
    c.write("\x1b[5;7H\x1b[6n\x1b[c\x1b[>c\x1b[?2004$p\x1b[?u");
    EXPECT_EQ(replies, "\x1b[5;7R\x1b[?62;22c\x1b[>1;0;0c\x1b[?2004;2$y\x1b[?0u");
}

TEST(VtCore, ExtendedKeyboardFlagsStackPerScreen) {
    Core c(80, 24);
    c.write("\x1b[>1u\x1b[>11u");
    EXPECT_EQ(c.keyboardFlags(), 11);
    c.write("\x1b[?1049h");
    EXPECT_EQ(c.keyboardFlags(), 0);
    c.write("\x1b[?1049l\x1b[<u");
    EXPECT_EQ(c.keyboardFlags(), 1);
    c.write("\x1b[=4;2u");
    EXPECT_EQ(c.keyboardFlags(), 5);
}

TEST(VtCore, OscTitleLinksAndCommandEnds) {
    Core c(40, 3);
    std::vector<std::string> seen;
    c.events.title = [&](const std::string& t) { seen.push_back("title:" + t); };
    c.events.bell = [&] { seen.push_back("bell"); };
    c.events.commandFinished = [&](std::optional<int> code) {
        seen.push_back("done:" + (code ? std::to_string(*code) : std::string("?")));
    };
    c.write("\x1b]2;build \xe2\x9c\x93\x07\x07\x1b]133;D;2\x1b\\\x1b]133;D\x07");
    EXPECT_EQ(seen, (std::vector<std::string>{"title:build \xe2\x9c\x93", "bell", "done:2", "done:?"}));

    c.write("see \x1b]8;id=a;https://example.org/x\x1b\\here\x1b]8;;\x1b\\ and \x1b]8;id=a;https://example.org/x\x07there");
    const Row& r = c.viewRow(0);
    EXPECT_EQ(r.cells[3].link, 0);
    ASSERT_NE(r.cells[4].link, 0);
    EXPECT_EQ(c.hyperlink(r.cells[4].link)->uri, "https://example.org/x");
    EXPECT_EQ(r.cells[7].link, r.cells[4].link);
    EXPECT_EQ(r.cells[8].link, 0);
    EXPECT_EQ(r.cells[13].link, r.cells[4].link); // the same id and target share one link
}

TEST(VtCore, WorkingDirectoryOnlyFromThisMachine) {
    Core c(80, 24);
    c.setHostName("here");
    std::vector<std::string> dirs;
    c.events.pwd = [&](const std::string& d) { dirs.push_back(d); };
    for (const char* report : {"file://here/home/me/My%20Dir", "file:///tmp", "file://localhost/srv", "file://elsewhere/etc",
                               "file://hostonly", "/plain", "file:///a%zzb"}) {
        c.write(std::string("\x1b]7;") + report + "\x07");
    }
    EXPECT_EQ(dirs, (std::vector<std::string>{"/home/me/My Dir", "/tmp", "/srv"}));
}

TEST(VtCore, ClipboardWritesAreSizeLimitedAndNeverRead) {
    Core c(80, 24);
    c.setClipboardLimit(16);
    std::vector<std::string> writes;
    std::string replies;
    c.events.clipboardWrite = [&](const std::string& t) { writes.push_back(t); };
    c.events.reply = [&](std::string_view b) { replies += b; };
    c.write("\x1b]52;c;aGVsbG8=\x07");                          // "hello"
    c.write("\x1b]52;c;" + std::string(200, 'A') + "\x07");    // too large: dropped
    c.write("\x1b]52;c;?\x07");                                // a read: no answer
    c.write("\x1b]52;c;!!notbase64\x07");
    EXPECT_EQ(writes, std::vector<std::string>{"hello"});
    EXPECT_TRUE(replies.empty());
}

TEST(VtCore, SelectionTextFollowsWrappedLinesAndScrolling) {
    Core c(10, 4, 100);
    c.write("first line\r\nabcdefghijklmn\r\nlast");
    // "first line" fills the row exactly, then wraps; "abcdefghijklmn" wraps onto a second row.
    auto start = c.pointAtView(0, 1);
    auto end = c.pointAtView(3, 3);
    c.select(start, end);
    EXPECT_EQ(c.selectionText(), "abcdefghijklmn\nlast");
    c.write("\r\nmore\r\nand more\r\n");
    EXPECT_EQ(c.selectionText(), "abcdefghijklmn\nlast"); // scrolled into the scrollback, still the same text
    c.selectWord(c.pointAtView(1, 0));
    EXPECT_FALSE(c.selectionText().empty());
    Core w(20, 2);
    w.write("foo bar-baz(qux)");
    w.selectWord(w.pointAtView(5, 0));
    EXPECT_EQ(w.selectionText(), "bar-baz");
    w.select(w.pointAtView(1, 0), w.pointAtView(2, 1), true);
    EXPECT_EQ(w.selectionText(), "oo\n");
}

TEST(VtCore, ParserSurvivesHostileInput) {
    Core c(20, 5);
    std::string junk = "\x1b[" + std::string(5000, '9') + ";" + std::string(100, ';') + "m";
    junk += "\x1bP" + std::string(100000, 'q') + "\x1b\\";
    junk += "\x1b]0;" + std::string(3 << 20, 't') + "\x07";
    junk += "\x1b[999999;999999H\x1b[99999@\x1b[99999P\x1b[99999L\x1b[99999M\x1b[65535b";
    c.write(junk);
    c.write("\x1b[Hok");
    EXPECT_EQ(line(c, 0).substr(0, 2), "ok");
    EXPECT_LE(c.title().size(), Parser::kMaxOsc);
}

TEST(VtCore, ScrolledOffRowsKeepTheirCells) {
    // Rows leave the screen packed and come back identical: styles, links, wide characters,
    // combining marks, empty cells inside the text and the wrap flag.
    Core c(12, 2, 100);
    c.write("\x1b[1;31mred\x1b[0m \x1b]8;;https://x.org\x07link\x1b]8;;\x07\xe6\x97\xa5" "e\xcc\x81\x1b[12G!");
    std::vector<Cell> first = c.screenRow(0).cells;
    std::string text = c.rowText(c.screenRow(0));
    c.write("wrapped\r\n");
    c.write("a\r\nb\r\nc\r\n");
    ASSERT_EQ(c.scrollbackSize(), 4u); // the two rows of the wrapped line, a and b
    c.scrollViewport(4);
    const Row& back = c.viewRow(0);
    EXPECT_EQ(back.cells, first);
    EXPECT_EQ(c.rowText(back), text);
    EXPECT_TRUE(back.wrapped);
    EXPECT_EQ(c.rowText(c.viewRow(1)), "wrapped");
    EXPECT_EQ(c.hyperlink(back.cells[4].link)->uri, "https://x.org");
}

// The render worker builds rows from this copy after it released the terminal's lock: the
// copy must keep the rows, selection and cursor it was taken with while output goes on.
TEST(FrameCapture, CopiedRowsStayAsTakenWhileOutputContinues) {
    Core c(12, 3, 100);
    c.write("first\r\nsecond\r\nthird");
    c.select({c.pointAtView(0, 1).line, 0}, {c.pointAtView(0, 1).line, 2});
    FrameCapture f;
    f.take(c, {true, true, false});
    ASSERT_EQ(f.lines.size(), 3u);
    EXPECT_EQ(f.cols, 12);
    EXPECT_EQ(f.cursorX, 5);
    EXPECT_EQ(f.cursorY, 2);

    // Output scrolls every row and overwrites them; the selection goes.
    c.write("\r\n\x1b[2J\x1b[Hnew text\x1b[1;1H");
    c.clearSelection();
    EXPECT_EQ(c.rowText(f.lines[0].row), "first");
    EXPECT_EQ(c.rowText(f.lines[1].row), "second");
    EXPECT_TRUE(f.lines[0].selected.size() == 12 && !f.lines[0].selected[0]);
    EXPECT_EQ(std::vector<std::uint8_t>(f.lines[1].selected.begin(), f.lines[1].selected.begin() + 4),
              (std::vector<std::uint8_t>{1, 1, 1, 0}));
    EXPECT_TRUE(f.lines[2].row.cells.empty()); // not asked for: never copied

    // A later take refreshes only the rows asked for; the others keep their last copy.
    f.take(c, {true, false, false});
    EXPECT_EQ(c.rowText(f.lines[0].row), "new text");
    EXPECT_TRUE(f.lines[0].selected.empty());
    EXPECT_EQ(c.rowText(f.lines[1].row), "second");
    EXPECT_EQ(f.cursorX, 0);
    EXPECT_EQ(f.cursorY, 0);
}

// Reflow works on the packed scrollback a row at a time; narrowing and widening again must
// give back every line whole, wide characters, combining marks and links included.
TEST(VtCore, ReflowOfPackedScrollbackKeepsEveryLine) {
    Core c(20, 3, 100);
    std::string lines;
    for (int i = 0; i < 30; ++i)
        lines += "row " + std::to_string(i) + " \xe6\x97\xa5" "e\xcc\x81 " "\x1b]8;;https://x.test/" +
                 std::to_string(i) + "\x1b\\link\x1b]8;;\x1b\\" "\r\n";
    c.write(lines);
    auto text = [&] {
        std::string t = c.screenText();
        while (!t.empty() && t.back() == '\n')
            t.pop_back();
        return t;
    };
    std::string before = text();
    ASSERT_GT(c.scrollbackSize(), 20u);
    c.resize(7, 3);
    EXPECT_GT(c.scrollbackSize(), 60u); // each line now takes three or four rows
    c.resize(20, 3);
    EXPECT_EQ(text(), before);
    const Row* last = nullptr;
    for (long long line = 0; line < c.totalLines(); ++line)
        if (const Row* r = c.lineRow(line); r && c.rowText(*r).starts_with("row 29")) last = r;
    ASSERT_NE(last, nullptr);
    std::uint16_t linkIndex = 0, plainIndex = 1;
    for (std::size_t x = 0; x < last->cells.size(); ++x) {
        if (last->cells[x].cp == 'k') linkIndex = last->cells[x].link;
        if (last->cells[x].cp == 'w') plainIndex = last->cells[x].link;
    }
    const Hyperlink* link = c.hyperlink(linkIndex);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->uri, "https://x.test/29");
    EXPECT_EQ(plainIndex, 0); // "row" carries no link
}

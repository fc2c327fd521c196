#include <gtest/gtest.h>

#include <string>

#include "script/parser.h"

namespace {

TEST(GetWord, SplitsAtBlanksTabsAndLineFeeds) {
    struct Case {
        const char* text;
        unsigned k;
        const char* word;
    } const cases[] = {
        {"wr  a\tb\n c", 0, "wr"}, {"wr  a\tb\n c", 1, "a"},
        {"wr  a\tb\n c", 2, "b"},  {"wr  a\tb\n c", 3, "c"},
        {"wr  a\tb\n c", 4, ""},   {"  \t lead", 0, "lead"},
        {"trail  ", 1, ""},        {"", 0, ""},
        {"a\rb c", 0, "a\rb"},     {"x\vy", 0, "x\vy"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(get_word(c.text, c.k), c.word) << '"' << c.text << "\" word " << c.k;
    }
}

TEST(StrEqual, NeedsTheWholePrefix) {
    struct Case {
        const char* text;
        const char* prefix;
        bool equal;
    } const cases[] = {
        {"wr", "wr", true}, {"wrx 1", "wr", true}, {"w", "wr", false},    {"rw", "wr", false},
        {"", "", true},     {"", "wr", false},     {"wmh", "wmb", false}, {"WR", "wr", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(str_equal(c.text, c.prefix), c.equal) << c.text << " / " << c.prefix;
    }
}

TEST(ReplacePattern, ReplacesEveryOccurrenceOnce) {
    struct Case {
        const char* text;
        const char* pattern;
        const char* replacement;
        const char* result;
    } const cases[] = {
        {"a${num}b${num}", "${num}", "7", "a7b7"},
        {"${num}${num}", "${num}", "", ""},
        {"x${indata}y", "${indata}", "${indata}", "x${indata}y"},
        {"x${indata}y", "${indata}", "a${indata}", "xa${indata}y"},
        {"aaa", "aa", "a", "aa"},
        {"none", "${num}", "1", "none"},
        {"", "${num}", "1", ""},
        {"${num", "${num}", "1", "${num"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(replace_pattern(c.text, c.pattern, c.replacement), c.result) << c.text;
    }
}

TEST(ReplaceName, ResolvesAgainstTheScriptDirectory) {
    struct Case {
        const char* script;
        const char* word;
        const char* result;
    } const cases[] = {
        {"tests/s.txt", "f.frm", "tests/f.frm"},
        {"a/b/s.txt", "sub/f.frm", "a/b/sub/f.frm"},
        {"s.txt", "f.frm", "f.frm"},
        {"s.txt", "sub\\f.frm", "sub/f.frm"},
        {"tests/s.txt", "c:\\data\\x.bin", "tests/c:/data/x.bin"},
        {"tests/s.txt", "/abs/x.bin", "/abs/x.bin"},
        {"tests/s.txt", "\\abs\\x.bin", "/abs/x.bin"},
        {"/s.txt", "f.frm", "/f.frm"},
        {"/root/dir/s.txt", "../f.frm", "/root/dir/../f.frm"},
        // The host's own path is taken as it stands.
        {"tests\\s.txt", "f.frm", "f.frm"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(replace_name(c.script, c.word), c.result) << c.script << " + " << c.word;
    }
}

}  // namespace

// Processing-script interpreter: drives the top level from a text script the
// way a test bench drives the hardware.
#pragma once

#include <exception>
#include <string>
#include <vector>

#include "frame/file_access.h"
#include "frame/frame.h"
#include "frame/output_file.h"
#include "model/module.h"

class TopLevel;
class Memory;

// Deepest chain of "script" commands before the run is refused; a script that
// includes itself ends here instead of exhausting the stack.
constexpr unsigned kMaxScriptDepth = 64;

// Word k of text (words are runs of characters other than blank, tab and line
// feed), or "" when text has fewer than k + 1 words.
std::string get_word(const std::string& text, unsigned k);

// True when text begins with the whole of prefix.
bool str_equal(const std::string& text, const char* prefix);

// Every occurrence of pattern replaced, scanning on after each replacement.
std::string replace_pattern(const std::string& text, const std::string& pattern,
                            const std::string& replacement);

// A file word of a script resolved against the directory of that script. '/'
// separates directories; a '\' in the word is read as '/'; an absolute word
// stays as it is.
std::string replace_name(const std::string& script_path, const std::string& word);

class Parser : private WriteCheck {
  public:
    Parser(TopLevel& top, Memory& memory, bool debug_dump, bool trace);
    // An output script still open (the run failed) takes its target's place with what was
    // written, unless the run refused that target as one of its own files.
    ~Parser();
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;

    // Starts the output script beside its target, which it replaces when the run ends; fails
    // before any line is read.
    void open_output(const std::string& path);
    // Puts the output script in its target's place; fails when not all of it could be written.
    void close_output();

    void process_file(const std::string& path);
    void fill_frames(const std::string& path, int index);
    void process_unit();

    TopLevel& top;
    Memory& memory;
    std::string input_name;
    std::vector<FrameB<int>> in_frames;
    std::vector<SampleRange> in_ranges;  // of each input frame's samples, as read
    ProcScript script;
    OutputFileStream out_script;
    unsigned unit_count = 0;

  private:
    // The script line that runs a command; its message quotes it.
    struct Line {
        const std::string* path = nullptr;
        unsigned line_no = 0;
        const std::string* text = nullptr;
    };
    // One command text of a script line, form_index naming its command; throws
    // what the command's failure raises.
    void run_command(unsigned form_index, const std::string& path, unsigned line_no,
                     const std::string& line, const std::string& cmd, unsigned n);
    // The commands, each given its line, its command text and that text's word count n.
    void run_script(const Line& where, const std::string& cmd);
    void read_input(const Line& where, const std::string& cmd, unsigned n);
    void write_address(const Line& where, const std::string& cmd, unsigned n);
    void read_back_name(const std::string& name);
    void read_registers(unsigned start, unsigned end);
    void load_memory_image(const Line& where, const std::string& cmd);
    void save_memory_image(const Line& where, const std::string& cmd);
    void request_output(const Line& where, const std::string& cmd, unsigned n, bool frames);
    void process_unit_of(const Line& where);
    // A file word of a memory image or a capture, "${num}" replaced, resolved against the script.
    std::string unit_file(const Line& where, const std::string& word) const;
    // Ends the run at line `where` when the file that line reads is the output script's target,
    // which is to stay as it was.
    void refuse_output_script(const std::string& file, const Line& where);
    // Ends the run, at line `where` (none: no line is quoted), when file is the output script or
    // a script the run is reading: their bytes would go.
    void refuse_write(const std::string& file, const Line& where);
    // The same for a file that the unit of the running "process" line writes.
    void check_write(const std::string& file) override;
    // The text of a failure of the output script, naming the file and the system's reason (or
    // the text of e, the stream's failure, when there is none).
    std::string output_failure(const std::exception* e = nullptr) const;

    unsigned depth_ = 0;
    std::vector<FileId> open_scripts_;  // the running script and every script that runs it
    Line unit_line_;                    // the "process" line of the running unit
    std::string out_path_;
    WritePlace out_place_;         // where the output script goes, as its open found it
    bool output_refused_ = false;  // the run refused the output script's target
    // Set by a failure that ends the run even inside a command whose failures skip the line.
    bool run_ending_ = false;
};

void parser_process(const char* script, const char* out_script, bool debug_dump, bool trace,
                    TopLevel& top, Memory& memory);

/*
 * Runs a text script line by line: it sets registers and memory, queues input frames and output
 * requests, and hands them to the graph as one unit at each process line. Text helpers split a
 * line into words and numbers, process_file picks the command from a table, and run_command
 * dispatches to a handler. Frames, requests and the input name gather in the parser until
 * process_unit uses and clears them, so their lines must come before the process line. Register
 * read-backs go to an output script, which is opened before the first line and committed after the
 * last.
 */
#include "script/parser.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <limits>
#include <locale>
#include <new>
#include <optional>
#include <stdexcept>

#include "frame/frame_facts.h"
#include "frame/sample_storage.h"
#include "model/crossplatform.h"
#include "model/debug.h"
#include "model/mem.h"
#include "model/module.h"
#include "model/number_text.h"

namespace {

constexpr char kWordSeparators[] = " \t\n";
// Wider than the word separators: the carriage return of a CRLF line is trimmed at the line's end,
// while inside a line it would stay part of a word.
constexpr char kLineWhiteSpace[] = " \t\n\v\f\r";
constexpr uint32_t kFullMask = 0xFFFFFFFFu;
constexpr unsigned kRegisterBytes = 4;
constexpr unsigned kAddressDigits = 8;

// The h and b forms of the memory commands share wm and rm; their handlers tell them apart by the
// third letter of the command text.
enum class Command { script, indata, wr, wa, rr, ra, wm, rm, outdata, memdata, process };

struct CommandForm {
    const char* keyword;
    Command command;
    unsigned min_words;  // the keyword counts as a word
    unsigned max_words;
    bool failure_warns;  // a failure skips the line instead of ending the run
};

// Tried in this order; the first keyword that begins the command text decides.
constexpr CommandForm kCommands[] = {
    {"script", Command::script, 2, 2, false},
    {"indata", Command::indata, 2, 3, false},
    {"wr", Command::wr, 3, 3, true},
    {"wa", Command::wa, 3, 4, true},
    {"rr", Command::rr, 2, 2, false},
    {"ra", Command::ra, 2, 4, true},
    {"wmh", Command::wm, 3, 3, true},
    {"wmb", Command::wm, 3, 3, true},
    {"rmh", Command::rm, 4, 4, true},
    {"rmb", Command::rm, 4, 4, true},
    {"outdata", Command::outdata, 2, 3, false},
    {"memdata", Command::memdata, 2, 3, false},
    {"process", Command::process, 1, std::numeric_limits<unsigned>::max(), false},
};

std::string trim(const std::string& s) {
    const size_t first = s.find_first_not_of(kLineWhiteSpace);
    // A blank line ends here; past this point a non-blank character exists, so the second search
    // can't fail.
    if (first == std::string::npos) return std::string();
    const size_t last = s.find_last_not_of(kLineWhiteSpace);
    return s.substr(first, last - first + 1);
}

// Splits at the same separators as get_word, so every k below the count returned names an existing
// word there; runs of separators count once.
unsigned count_words(const std::string& text) {
    unsigned n = 0;
    size_t pos = text.find_first_not_of(kWordSeparators);
    while (pos != std::string::npos) {
        ++n;
        pos = text.find_first_of(kWordSeparators, pos);
        if (pos == std::string::npos) break;
        pos = text.find_first_not_of(kWordSeparators, pos);
    }
    return n;
}

// Script numbers: hexadecimal, 32 bits; a minus sign negates modulo 2^32.
uint32_t parse_hex(const std::string& word) {
    const std::optional<NumberText> n = read_number(word, 16);
    if (!n) throw std::invalid_argument("not a number: " + word);
    if (n->magnitude > kFullMask) throw std::out_of_range("number out of range: " + word);
    const uint32_t v = static_cast<uint32_t>(n->magnitude);
    // The subtraction is unsigned and wraps: -1 gives ffffffff and -10 gives fffffff0.
    return n->negative ? 0u - v : v;
}

// Frame indexes: signed 32-bit decimal.
int parse_index(const std::string& word) {
    const std::optional<NumberText> n = read_number(word, 10);
    if (!n) throw std::invalid_argument("not a number: " + word);
    // Negated in 64 bits, so that -2147483648 passes the range check although its magnitude
    // doesn't fit an int.
    const int64_t v =
        n->negative ? -static_cast<int64_t>(n->magnitude) : static_cast<int64_t>(n->magnitude);
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) {
        throw std::out_of_range("index out of range: " + word);
    }
    return static_cast<int>(v);
}

void line_warning(const char* text, const std::string& path, unsigned line_no,
                  const std::string& line) {
    MODEL_WARNING(text << path << " (" << line_no << "): " << line);
}

// A failure of the standard library that ends the run, its text completed with the script
// line (and the file it concerns); the host writes it as the run's error line.
class RunFailure : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

std::string at_line(const std::string& text, const std::string& path, unsigned line_no,
                    const std::string& line) {
    return text + " in " + path + " (" + std::to_string(line_no) + "): " + line;
}

// The next line of a script; false at its end. A read that fails for any other reason (no
// memory for the line, an error of the device) ends the run with the file and the line.
bool read_script_line(std::istream& in, std::string& raw, const std::string& path,
                      unsigned line_no) {
    try {
        // A last line without a newline is still delivered: getline then sets only the end-of-file
        // state, and the call after it returns false.
        if (std::getline(in, raw)) return true;
    } catch (const std::exception& e) {
        std::string().swap(raw);  // the line's memory goes back before the message is built
        MODEL_ERROR("Can't read script file " << path << " (" << line_no << "): " << e.what());
    }
    if (!in.eof()) MODEL_ERROR("Can't read script file " << path << " (" << line_no << ")");
    return false;
}

}  // namespace

// Word k of text, counted from 0, so word 0 of a command is its keyword. With too few words the
// result is empty, not an error; process_file checks the count beforehand.
std::string get_word(const std::string& text, unsigned k) {
    size_t pos = text.find_first_not_of(kWordSeparators);
    for (unsigned i = 0; pos != std::string::npos; ++i) {
        const size_t end = text.find_first_of(kWordSeparators, pos);
        // When the word runs to the end of the text, end is npos and serves as the length, which
        // makes substr take the rest.
        if (i == k) return text.substr(pos, end == std::string::npos ? end : end - pos);
        if (end == std::string::npos) break;
        pos = text.find_first_not_of(kWordSeparators, end);
    }
    return std::string();
}

// True when text begins with prefix. compare clamps the length to the text, so a text shorter than
// prefix is simply unequal.
bool str_equal(const std::string& text, const char* prefix) {
    return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

std::string replace_pattern(const std::string& text, const std::string& pattern,
                            const std::string& replacement) {
    // An empty pattern is found at every position without moving pos, so the loop below would
    // never end.
    if (pattern.empty()) return text;
    std::string result;
    size_t pos = 0;
    for (size_t hit = text.find(pattern); hit != std::string::npos; hit = text.find(pattern, pos)) {
        result.append(text, pos, hit - pos).append(replacement);
        // The search goes on behind the hit in the original text, so a replacement that contains
        // the pattern is not expanded again.
        pos = hit + pattern.size();
    }
    return result.append(text, pos, std::string::npos);
}

// Names in a script are relative to the script's own directory: in runs/a/test.txt the word
// ..\in\f.bin becomes runs/a/../in/f.bin. A name with a leading slash, after backslashes are
// turned, is kept as it is.
std::string replace_name(const std::string& script_path, const std::string& word) {
    std::string name = word;
    std::replace(name.begin(), name.end(), '\\', '/');
    if (!name.empty() && name[0] == '/') return name;
    const size_t slash = script_path.rfind('/');
    if (slash == std::string::npos) return name;
    return script_path.substr(0, slash + 1) + name;
}

Parser::Parser(TopLevel& top_level, Memory& mem, bool debug_dump, bool trace)
    : top(top_level), memory(mem) {
    script.unit_number = 0;
    // script keeps pointers to this parser's own stream and to the parser itself, so the object
    // must stay at its address while script is in use.
    script.out = &out_script;
    script.memory = &memory;
    script.debug_dump = debug_dump;
    script.trace = trace;
    script.write_check = this;
}

Parser::~Parser() {
    // Reached with the stream still open when an exception ends the run before close_output; the
    // lines written so far are then committed, unless the script tried to read or overwrite its
    // own output. The result of commit is dropped because a destructor can't report it.
    if (out_script.is_open() && !output_refused_) out_script.commit();
}

void Parser::open_output(const std::string& path) {
    out_script.imbue(std::locale::classic());  // plain digits whatever the host's locale
    if (!out_script.open(path)) MODEL_ERROR("Can't open output script file " << path);
    // Exceptions are switched on only after a successful open, so a failed open is reported by the
    // line above with the path.
    out_script.exceptions(std::ios::failbit | std::ios::badbit);
    out_path_ = path;
    out_place_ = write_place(path);
}

// Ends a successful run. A write failure during an ra line becomes a mere warning in process_file,
// but it leaves the stream failed, and this check then turns it into a failure of the run.
void Parser::close_output() {
    // A stream that failed before holds lines that never reached the file.
    const bool whole = out_script.good();
    if (!out_script.commit() || !whole) throw RunFailure(output_failure());
}

// Picks the most specific cause at hand: the stream's own reason, else the text of the exception
// given, else the system's text for an I/O error.
std::string Parser::output_failure(const std::exception* e) const {
    const std::string& reason = out_script.reason();
    return "output script " + out_path_ + ": " +
           (!reason.empty() ? reason
            : e != nullptr  ? e->what()
                            : std::strerror(EIO));
}

// Compares file identities, not path text. Setting run_ending_ makes the error end the run even on
// a line such as wmh, whose failures otherwise only warn; output_refused_ keeps the destructor
// from committing.
void Parser::refuse_output_script(const std::string& file, const Line& where) {
    if (!out_place_.file.same(regular_file_id(file))) return;
    run_ending_ = true;
    output_refused_ = true;
    MODEL_ERROR(at_line("Can't read the output script " + file + " as input", *where.path,
                        where.line_no, *where.text));
}

// Guards a file about to be written against the output script and every script now open, including
// the outer ones of a nested run. Only the first case sets output_refused_; after the second the
// destructor still commits the output lines written so far.
void Parser::refuse_write(const std::string& file, const Line& where) {
    const auto refuse = [&](const std::string& text) {
        run_ending_ = true;
        // where has no path when no process line is in progress, as unit_line_ is then empty; the
        // message goes out without a place.
        report_error(where.path != nullptr ? at_line(text, *where.path, where.line_no, *where.text)
                                           : text);
    };
    const WritePlace place = write_place(file);
    if (place.same(out_place_)) {
        output_refused_ = true;
        refuse("Can't write over the output script " + file);
    }
    for (const FileId& running : open_scripts_)
        if (place.file.same(running)) refuse("Can't write over the running script " + file);
}

// For writes made while a unit is processed; their place in the script is the process line that
// process_unit_of stored.
void Parser::check_write(const std::string& file) {
    refuse_write(file, unit_line_);
}

void Parser::process_file(const std::string& path) {
    std::ifstream in;
    if (!open_for_reading(in, path, std::ios::in)) MODEL_ERROR("Can't open script file " << path);

    // The destructor undoes both steps on an exception as well, so open_scripts_ holds exactly the
    // scripts in progress, innermost last, and depth_ is their number.
    struct OpenScript {
        Parser& parser;
        OpenScript(Parser& p, const std::string& path) : parser(p) {
            parser.open_scripts_.push_back(regular_file_id(path));
            ++parser.depth_;
        }
        ~OpenScript() {
            --parser.depth_;
            parser.open_scripts_.pop_back();
        }
    } open_script(*this, path);

    in.exceptions(std::ios::badbit);  // a failed read is no end of the script
    std::string raw;
    // The first line is line 0 in every message: hosts match the messages as they stand.
    for (unsigned line_no = 0; read_script_line(in, raw, path, line_no); ++line_no) {
        const std::string line = trim(raw);
        // Without a # the find gives npos and the whole line is kept; a line that starts with #
        // leaves nothing and is skipped. Messages quote line, comment included.
        const std::string cmd = line.substr(0, line.find('#'));
        if (cmd.empty()) continue;

        const CommandForm* form = nullptr;
        for (const CommandForm& f : kCommands) {
            if (str_equal(cmd, f.keyword)) {
                form = &f;
                break;
            }
        }
        if (form == nullptr) {
            line_warning("Wrong command in ", path, line_no, line);
            continue;
        }
        const unsigned n = count_words(cmd);
        if (n < form->min_words || n > form->max_words) {
            line_warning("Wrong number of elements in ", path, line_no, line);
            continue;
        }
        const unsigned form_index = static_cast<unsigned>(form - kCommands);
        // Errors of these commands end the run. A RunFailure already names its line, perhaps in a
        // nested script, and a model error keeps its own text; anything else is wrapped with the
        // place of this line.
        if (!form->failure_warns) {
            try {
                run_command(form_index, path, line_no, line, cmd, n);
            } catch (const RunFailure&) {
                throw;
            } catch (const std::exception& e) {
                run_ending_ = false;
                if (is_model_error(e)) throw;
                throw RunFailure(at_line(e.what(), path, line_no, line));
            }
            continue;
        }
        try {
            run_command(form_index, path, line_no, line, cmd, n);
        } catch (const std::exception&) {
            // The exception's own text is dropped in favour of the line warning, and the script
            // goes on. Only the refusals that set run_ending_ get through; the flag is cleared so
            // that it can't affect a later line.
            if (run_ending_) {
                run_ending_ = false;
                throw;
            }
            line_warning("Wrong operation format in ", path, line_no, line);
        }
    }
}

void Parser::run_command(unsigned form_index, const std::string& path, unsigned line_no,
                         const std::string& line, const std::string& cmd, unsigned n) {
    const Line where{&path, line_no, &line};
    const Command command = kCommands[form_index].command;
    switch (command) {
        case Command::script:
            run_script(where, cmd);
            break;
        case Command::indata:
            read_input(where, cmd, n);
            break;
        case Command::wr:
            top.write_config(get_word(cmd, 1), get_word(cmd, 2));
            break;
        case Command::wa:
            write_address(where, cmd, n);
            break;
        case Command::rr:
            read_back_name(get_word(cmd, 1));
            break;
        case Command::ra: {
            const unsigned start = parse_hex(get_word(cmd, 1));
            // Without a second address a single register is read. An end below the start is raised
            // to it: ra 10 4 reads only address 10.
            const unsigned end = n >= 3 ? parse_hex(get_word(cmd, 2)) : start;
            read_registers(start, std::max(start, end));
            break;
        }
        case Command::wm:
            load_memory_image(where, cmd);
            break;
        case Command::rm:
            save_memory_image(where, cmd);
            break;
        case Command::outdata:
        case Command::memdata:
            request_output(where, cmd, n, command == Command::outdata);
            break;
        case Command::process:
            process_unit_of(where);
            break;
    }
}

// Fills in the current unit's number before the path is resolved: with unit_count 3,
// out_${num}.bin becomes out_3.bin beside the script.
std::string Parser::unit_file(const Line& where, const std::string& word) const {
    return replace_name(*where.path, replace_pattern(word, "${num}", std::to_string(unit_count)));
}

void Parser::run_script(const Line& where, const std::string& cmd) {
    // depth_ already counts the script that holds this line, so a script that includes itself is
    // stopped here with an error once kMaxScriptDepth scripts are open.
    if (depth_ >= kMaxScriptDepth) {
        MODEL_ERROR("Scripts nested deeper than " << kMaxScriptDepth << " levels in " << *where.path
                                                  << " (" << where.line_no << "): " << *where.text);
    }
    const std::string file = replace_name(*where.path, get_word(cmd, 1));
    refuse_output_script(file, where);
    process_file(file);
}

void Parser::read_input(const Line& where, const std::string& cmd, unsigned n) {
    // Any negative index, given or defaulted, means all frames of the file; indexes start at 0, so
    // 2 takes the third frame.
    const int index = n == 3 ? parse_index(get_word(cmd, 2)) : -1;
    const std::string file = replace_name(*where.path, get_word(cmd, 1));
    refuse_output_script(file, where);
    fill_frames(file, index);
}

void Parser::write_address(const Line& where, const std::string& cmd, unsigned n) {
    const unsigned address = parse_hex(get_word(cmd, 1));
    const unsigned data = parse_hex(get_word(cmd, 2));
    const unsigned mask = n == 4 ? parse_hex(get_word(cmd, 3)) : kFullMask;
    // 6 % 4 is 2, so address 6 is refused; as wa only warns, the line is skipped and nothing is
    // written.
    if (address % kRegisterBytes != 0) {
        MODEL_ERROR("Address must be 32-bits aligned in " << *where.path << " (" << where.line_no
                                                          << "): " << *where.text);
    }
    top.write_config(&data, &mask, address, 1);
}

void Parser::read_back_name(const std::string& name) {
    try {
        out_script << "rr ";
        top.read_config(out_script, name);
    } catch (const std::exception& e) {
        // A stream that is still good means the register lookup failed, and its error passes
        // unchanged. Otherwise the write failed, and the message names the output script.
        if (out_script.good()) throw;
        throw std::runtime_error(output_failure(&e));
    }
}

void Parser::load_memory_image(const Line& where, const std::string& cmd) {
    const unsigned address = parse_hex(get_word(cmd, 1));
    const std::string file = unit_file(where, get_word(cmd, 2));
    refuse_output_script(file, where);
    // cmd is trimmed and begins with its keyword, so index 2 is the letter that separates wmh from
    // wmb.
    memory.load(file, address, cmd[2] == 'h');
}

void Parser::save_memory_image(const Line& where, const std::string& cmd) {
    const unsigned address = parse_hex(get_word(cmd, 1));
    const unsigned length = parse_hex(get_word(cmd, 2));
    const std::string file = unit_file(where, get_word(cmd, 3));
    // Must come before save, which would otherwise overwrite a script in use.
    refuse_write(file, where);
    memory.save(file, address, length, cmd[2] == 'h');
}

// Only queues the request; the file is written during process_unit. The file is the last word, and
// with three words the one before it names a module. ${indata} takes the input name known at this
// line, so indata has to come first, and ${num} is expanded after it.
void Parser::request_output(const Line& where, const std::string& cmd, unsigned n, bool frames) {
    const std::string file =
        unit_file(where, replace_pattern(get_word(cmd, n - 1), "${indata}", input_name));
    const std::string module = n == 3 ? get_word(cmd, 1) : std::string();
    (frames ? script.frame_outputs : script.mem_outputs).emplace_back(module, file);
}

void Parser::process_unit_of(const Line& where) {
    // Clears unit_line_ on an exception too: it holds pointers to the path and line of the running
    // process_file, which must not outlive that call.
    struct UnitLine {
        Line& slot;
        ~UnitLine() { slot = Line(); }
    } unit_line{unit_line_};
    unit_line_ = where;
    process_unit();
}

void Parser::read_registers(unsigned start, unsigned end) {
    // 64-bit walk so that the last word below 2^32 ends the range.
    for (uint64_t a = start; a <= end; a += kRegisterBytes) {
        unsigned value = 0;
        top.read_config(&value, static_cast<unsigned>(a), 1);
        // The stream is shared with the rr lines, so hex output and the zero fill are put back
        // after each line. Address 10 holding ab is written as ra 00000010 000000ab.
        const std::ios_base::fmtflags flags = out_script.flags();
        const char fill = out_script.fill();
        try {
            out_script << "ra " << std::hex << std::nouppercase << std::setfill('0')
                       << std::setw(kAddressDigits) << a << ' ' << std::setw(kAddressDigits)
                       << value << std::endl;
        } catch (const std::exception& e) {
            MODEL_ERROR(output_failure(&e));
        }
        out_script.flags(flags);
        out_script.fill(fill);
    }
}

void Parser::fill_frames(const std::string& path, int index) {
    std::ifstream in;
    if (!open_for_reading(in, path, std::ios::binary))
        MODEL_ERROR(path << " load: unable to open the input file \n");
    in.exceptions(std::ios::failbit | std::ios::badbit);

    // Index of the last frame loaded, so -1 stands for an empty file: harmless when all frames are
    // wanted, an error when one index is.
    int i = -1;
    try {
        // peek sets only the end-of-file state at the end, which doesn't throw here; a frame cut
        // short makes the load fail instead.
        while (in.peek() != std::ifstream::traits_type::eof()) {
            FrameB<int> frame;
            SampleRange range;
            frame.load(in, &range);
            ++i;
            // Frames before the wanted one are loaded too, just to get past them. in_frames and
            // in_ranges grow together, so entry k of one belongs to entry k of the other.
            if (index < 0 || i == index) {
                in_frames.push_back(std::move(frame));
                in_ranges.push_back(range);
            }
            if (i == index) break;
        }
        in.close();
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        if (is_model_error(e)) throw;
        throw std::runtime_error("frame file " + path + ": " + e.what());
    }

    if (index >= 0 && i != index) {
        MODEL_ERROR("Can't get frame " << index << " from file " << path << " it has only " << i + 1
                                       << " frames");
    }
    // The first input file of a unit gives the name for ${indata}, without its directory; later
    // files don't change it until process_unit clears it.
    if (input_name.empty()) {
        const size_t slash = path.rfind('/');
        input_name = slash == std::string::npos ? path : path.substr(slash + 1);
    }
}

void Parser::process_unit() {
    std::vector<FrameB<int>> output(1);
    script.unit_number = unit_count;
    set_current_unit_number(unit_count);
    // The unit's input frames are given up to the graph, with the ranges the reader found;
    // the output's storage, once saved, goes back to the sample pool as theirs does.
    top.run_unit(script, in_frames, in_ranges, output);
    for (const OD& request : script.frame_outputs) {
        // A request without a module name wants the unit's final output, saved here. Named ones
        // should have been marked served during run_unit; one left unmarked only warns.
        if (request.name.empty()) {
            check_write(request.file);
            save_frame_file(request.file, output);
        } else if (!request.served) {
            MODEL_WARNING("No output of module " << request.name << " in unit " << unit_count
                                                 << ": " << request.file << " is not written");
        }
    }
    sample_pool::give_back(output);
    // Everything gathered for the unit is dropped so that the next one starts empty. The count
    // goes up last, so ${num} has the same value on all lines up to and including the process
    // line.
    script.frame_outputs.clear();
    script.mem_outputs.clear();
    input_name.clear();
    in_frames.clear();
    in_ranges.clear();
    ++unit_count;
}

void parser_process(const char* script, const char* out_script, bool debug_dump, bool trace,
                    TopLevel& top, Memory& memory) {
    if (script == nullptr || out_script == nullptr) {
        MODEL_ERROR("Missing script or output script path");
    }
    Parser parser(top, memory, debug_dump, trace);
    // Checked before the output script is begun, so that the script stays the only file.
    if (regular_file_id(out_script).same(regular_file_id(script)))
        MODEL_ERROR("Can't open output script file " << out_script << ": it is the script itself");
    parser.open_output(out_script);
    parser.process_file(script);
    // Not reached when process_file throws; the parser's destructor then decides about the output.
    parser.close_output();
}

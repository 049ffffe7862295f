// Measures escape_special against what any copy of the same input costs:
// strlen, one allocation and memcpy.
//
//     escape_special_bench                 Google Benchmark's timings, then
//                                          the ratios below
//     escape_special_bench --ratios [NAME] the ratios alone, of one kernel
//                                          if NAME is given
//     escape_special_bench --passes        each pass on its own
//     escape_special_bench --lengths [NAME] the ratios on pieces of prose of
//                                          each length, as the length rows
//                                          cut them
//     escape_special_bench --floor [NAME]  the call against counting first
//                                          and escaping into a string of
//                                          exactly the result's size
//
// A ratio is the median, over rounds, of copy time over escape time, the two
// sides timed in alternating batches of calls: the fraction of copy speed
// the escaper reaches, and its inverse, what one call costs in copies.  Real
// strings, read from files every Debian machine has, are also timed
// against a copy of each escaped result, which is what building the
// returned string costs any escaper.  Google Benchmark's own figures, with
// --benchmark_filter=length --benchmark_format=json, are what
// bench/chart.py draws.  BENCH_CORPORA="NAME=PATTERN ..." adds real text of
// one's own to the ratios.

#include "kernel.h"
#include "escape_special.h"

#include <benchmark/benchmark.h>
#include <glob.h>
#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

const char specials[] = "[](){}$+?|.*@&";

struct lcg {
    unsigned x = 12345;
    unsigned next() { return (x = x * 1103515245u + 12345u) >> 16; }
};

// Lower-case words and spaces, with a special byte in place of a letter
// once in every `one_in` bytes on average (never, for 0).
std::string prose(std::size_t size, unsigned one_in)
{
    lcg r;
    std::string s;
    while (s.size() < size) {
        const unsigned v = r.next();
        if (one_in != 0 && v % one_in == 0) {
            s += specials[r.next() % 14];
        } else if (v % 6 == 0) {
            s += ' ';
        } else {
            s += static_cast<char>('a' + r.next() % 26);
        }
    }
    s.resize(size);
    return s;
}

// Mixed ASCII, two-byte and three-byte UTF-8 characters, about 2% special.
std::string utf8_text(std::size_t size)
{
    lcg r;
    std::string s;
    while (s.size() < size) {
        const unsigned v = r.next() % 100;
        if (v < 2) {
            s += specials[r.next() % 14];
        } else if (v < 30) {
            s += "\xC3\xA9";
        } else if (v < 40) {
            s += "\xE2\x82\xAC";
        } else {
            s += static_cast<char>('a' + r.next() % 26);
        }
    }
    s.resize(size);
    return s;
}

std::string all_special(std::size_t size)
{
    std::string s;
    for (std::size_t i = 0; i < size; ++i) {
        s += specials[i % 14];
    }
    return s;
}

constexpr std::size_t large = 128 * 1024;

// The tool's longest argument.
constexpr std::size_t longest = large - 1;

// Real text that every Debian machine has: English prose, file paths and C
// source, each the files that its pattern matches, in sorted order.
const std::pair<const char*, const char*> corpora[] = {
    {"licenses", "/usr/share/common-licenses/*"},
    {"paths", "/var/lib/dpkg/info/*.list"},
    {"headers", "/usr/include/*.h"},
};

// The files that `pattern` matches, in sorted order.
std::vector<std::string> files_matching(const char* pattern)
{
    std::vector<std::string> names;
    glob_t found{};
    if (glob(pattern, 0, nullptr, &found) == 0) {
        names.assign(found.gl_pathv, found.gl_pathv + found.gl_pathc);
    }
    globfree(&found);
    return names;
}

// The files that `pattern` matches, in sorted order, repeated where shorter
// than `size` and cut to it, without the NUL bytes that no C string holds;
// empty where no file matches.
std::string corpus(const char* pattern, std::size_t size)
{
    std::string text;
    for (const std::string& name : files_matching(pattern)) {
        std::ifstream file(name, std::ios::binary);
        text.append(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    std::erase(text, '\0');
    if (text.empty()) {
        return text;
    }
    std::string out;
    while (out.size() < size) {
        out += text;
    }
    out.resize(size);
    return out;
}

// The strings of one case, in groups: each round of a ratio times one group,
// in turn, and each call takes one string of it.
struct input {
    std::vector<std::string> storage;
    std::vector<std::vector<const char*>> groups;
};

// One long text, at 16 offsets within a page, a group each.  Where the
// input lies against the output decides much of what a long call costs:
// with the text at one address only, two runs of the same code read 0.65
// and 0.94 of copy speed with AVX-512 and no special byte.
input placed(const std::string& text)
{
    input in;
    for (std::size_t k = 0; k < 16; ++k) {
        in.storage.push_back(std::string(k * 257 % 4096, ' ') + text);
    }
    for (std::size_t k = 0; k < 16; ++k) {
        in.groups.push_back({in.storage[k].c_str() + k * 257 % 4096});
    }
    return in;
}

// Every string in one group, so that a round sees them all and the branch
// predictor cannot learn a single one.
input one_group(std::vector<std::string> strings)
{
    input in;
    in.storage = std::move(strings);
    in.groups.emplace_back();
    // Strings longer than a page each start at another offset within one,
    // as placed() keeps a long text, so that where the allocator puts the
    // result against its input is not the same for all of them.
    for (std::size_t k = 0; k < in.storage.size(); ++k) {
        const std::size_t offset = in.storage[k].size() > 4096 ? k * 257 % 4096 : 0;
        in.storage[k].insert(0, offset, ' ');
        in.groups.back().push_back(in.storage[k].c_str() + offset);
    }
    return in;
}

// Consecutive `width`-byte pieces of `text`.
std::vector<std::string> pieces(const std::string& text, std::size_t width)
{
    std::vector<std::string> out;
    for (std::size_t i = 0; i + width <= text.size(); i += width) {
        out.push_back(text.substr(i, width));
    }
    return out;
}

// The lines of the files that `pattern` matches, in order, each of which
// `keep` turns into zero or more strings; at most `limit` of them, taken
// evenly from all.
template <class Keep>
std::vector<std::string> strings_from(const char* pattern, Keep keep, std::size_t limit = 4000)
{
    std::vector<std::string> all;
    for (const std::string& name : files_matching(pattern)) {
        std::ifstream file(name);
        for (std::string line; std::getline(file, line);) {
            keep(line, all);
        }
    }
    std::vector<std::string> out;
    for (std::size_t i = 0; i < limit && i < all.size(); ++i) {
        out.push_back(all[i * all.size() / std::min(limit, all.size())]);
    }
    return out;
}

// The share of special bytes in `text`.
double density(const std::string& text)
{
    const auto special = [](char c) { return std::strchr(specials, c) != nullptr && c != '\0'; };
    return static_cast<double>(std::count_if(text.begin(), text.end(), special)) /
           static_cast<double>(text.size());
}

// The distinct files that the patterns match, each whole up to the tool's
// longest argument, without the NUL bytes that no C string holds.
std::vector<std::string> whole_files(std::initializer_list<const char*> patterns)
{
    std::set<std::string> texts;
    std::vector<std::string> names;
    for (const char* pattern : patterns) {
        const std::vector<std::string> matched = files_matching(pattern);
        names.insert(names.end(), matched.begin(), matched.end());
    }
    for (const std::string& name : names) {
        if (!std::filesystem::is_regular_file(name)) {
            continue;
        }
        std::ifstream file(name, std::ios::binary);
        std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        std::erase(text, '\0');
        text.resize(std::min(text.size(), longest));
        if (!text.empty()) {
            texts.insert(std::move(text));
        }
    }
    return {texts.begin(), texts.end()};
}

std::vector<std::string> urls()
{
    return strings_from("/usr/share/doc/*/copyright", [](const std::string& line, auto& out) {
        for (std::size_t at = line.find("http"); at != std::string::npos;
             at = line.find("http", at + 1)) {
            if (line.compare(at, 7, "http://") != 0 && line.compare(at, 8, "https://") != 0) {
                continue;
            }
            const std::size_t end = line.find_first_of(" \t<>\"'()", at);
            out.push_back(line.substr(at, end == std::string::npos ? end : end - at));
        }
    });
}

// Real strings of the kinds that programs escape, from data every Debian
// machine has: file paths from dpkg's lists of installed files, URLs from
// the packages' copyright files, the host names in those, package versions
// from dpkg's status file, and lines of C headers.
std::map<std::string, std::vector<std::string>> real_strings()
{
    std::map<std::string, std::vector<std::string>> out;
    out["real_paths"] = strings_from("/var/lib/dpkg/info/*.list",
                                     [](const std::string& line, auto& all) {
                                         if (line.size() > 1) {
                                             all.push_back(line);
                                         }
                                     });
    out["real_urls"] = urls();
    std::set<std::string> hosts;
    for (const std::string& url : urls()) {
        const std::size_t from = url.find("://") + 3;
        const std::size_t end = url.find_first_of("/:?#", from);
        hosts.insert(url.substr(from, end == std::string::npos ? end : end - from));
    }
    hosts.erase("");
    out["real_hosts"] = std::vector<std::string>(hosts.begin(), hosts.end());
    out["real_versions"] = strings_from("/var/lib/dpkg/status",
                                        [](const std::string& line, auto& all) {
                                            if (line.rfind("Version: ", 0) == 0) {
                                                all.push_back(line.substr(9));
                                            }
                                        });
    out["real_c_lines"] = strings_from("/usr/include/*.h",
                                       [](const std::string& line, auto& all) {
                                           if (!line.empty()) {
                                               all.push_back(line);
                                           }
                                       });
    // Whole documents, one call each: C headers, most of which open with
    // a licence in prose before denser code, and HTML pages, many of which
    // open with a block of markup denser than the text after it.
    out["real_c_files"] = whole_files({"/usr/include/*.h"});
    out["real_html_files"] = whole_files({"/usr/share/doc/*/*.html", "/usr/share/doc/*/*/*.html"});
    // Of those, the two shapes that a call which does not count first has
    // to guess at: a first kilobyte more than twice as dense as the rest,
    // and the rest more than twice as dense as the first kilobyte.
    for (const char* kind : {"real_c_files", "real_html_files"}) {
        for (const std::string& text : out[kind]) {
            if (text.size() <= 2048) {
                continue;
            }
            const double start = density(text.substr(0, 1024));
            const double rest = density(text.substr(1024));
            if (start > 2 * rest) {
                out["real_dense_start"].push_back(text);
            } else if (rest > 2 * start) {
                out["real_dense_body"].push_back(text);
            }
        }
    }
    return out;
}

using inputs_t = std::map<std::string, input>;

const inputs_t& inputs()
{
    static const inputs_t all = [] {
        inputs_t in;
        // Synthetic text only for what real text does not sweep: the
        // density of special bytes from none to all, and UTF-8.
        in["no_special"] = placed(prose(large, 0));
        in["prose_1pct"] = placed(prose(large, 100));
        in["special_20pct"] = placed(prose(large, 5));
        in["all_special"] = placed(all_special(large));
        in["utf8_2pct"] = placed(utf8_text(large));
        // A first kilobyte denser than the room that the rest needs, and
        // the other way round.
        in["dense_start_16k"] = placed(prose(1024, 10) + prose(15 * 1024, 33));
        in["dense_body_16k"] = placed(prose(1024, 100) + prose(15 * 1024, 10));
        for (const auto& [name, pattern] : corpora) {
            const std::string text = corpus(pattern, longest);
            if (text.empty()) {
                std::printf("skipped %s: no file matches %s\n", name, pattern);
                continue;
            }
            in[std::string("corpus_") + name] = placed(text);
            for (const std::size_t width : {16, 100}) {
                in[std::string("corpus_") + name + "_" + std::to_string(width)] =
                    one_group(pieces(text, width));
            }
        }
        // More real text, named in BENCH_CORPORA as NAME=PATTERN words,
        // whole and in pieces of 1, 4 and 16 KiB.
        std::istringstream more(std::getenv("BENCH_CORPORA") ? std::getenv("BENCH_CORPORA") : "");
        for (std::string word; more >> word;) {
            const std::string name = word.substr(0, word.find('='));
            const std::string text = corpus(word.substr(name.size() + 1).c_str(), longest);
            if (text.empty()) {
                std::printf("skipped %s: no file matches\n", word.c_str());
                continue;
            }
            in["corpus_" + name] = placed(text);
            for (const std::size_t width : {1024, 4096, 16384}) {
                in["corpus_" + name + "_" + std::to_string(width)] = one_group(pieces(text, width));
            }
        }
        for (auto& [name, strings] : real_strings()) {
            if (strings.size() < 20) {
                std::printf("skipped %s: fewer than 20 strings found on this machine\n",
                            name.c_str());
                continue;
            }
            in[name] = one_group(std::move(strings));
        }
        return in;
    }();
    return all;
}

using escape_special_detail::kernel;

// One way of making a string of an input, with the kernel it uses, if any.
struct escaper {
    std::string (*make)(const kernel* k, const char* p);
    const kernel* k = nullptr;

    std::string operator()(const char* p) const { return make(k, p); }
};

std::string copy_of(const kernel*, const char* p)
{
    return std::string(p, std::strlen(p));
}

constexpr escaper copy{copy_of};

struct named_escaper {
    std::string name;
    escaper f;
};

#if defined(ESCAPE_SPECIAL_BENCH_PUBLIC)
// Linked against the library's public target alone, static or shared, this
// times the call as a program that links the library makes it: by name,
// which from a shared library goes through the PLT.  A pointer to the
// function would skip the PLT.
std::string call_by_name(const kernel*, const char* p)
{
    return escape_special(p);
}

std::vector<named_escaper> escapers()
{
    return {{"escape_special", {call_by_name}}};
}
#else
// A kernel through the same path as escape_special, that of escape_with.
std::string call_with(const kernel* k, const char* p)
{
    return escape_special_detail::escape_with(*k, p);
}

// What any escaper can do without guessing at the size: count the special
// bytes, then escape into a string of exactly the result's size, with the
// kernel's own length, count and loop.  The floor under the call.  A size
// below twice the string's own buffer is constructed, and zeroed, since
// libstdc++ would give an empty string that grows to it twice its buffer.
std::string count_then_escape(const kernel* k, const char* p)
{
    const auto* in = reinterpret_cast<const unsigned char*>(p);
    const std::size_t n = k->length != nullptr ? k->length(p) : std::strlen(p);
    const std::size_t size = n + k->count(in, n);
    if (size < 2 * std::string().capacity()) {
        std::string out(size, '\0');
        k->escape(in, n, out.data(), size);
        return out;
    }
    std::string out;
    out.resize_and_overwrite(size, [&](char* o, std::size_t) {
        k->escape(in, n, o, size);
        return size;
    });
    return out;
}

// Each kernel this CPU runs, the fastest first, made into strings by `make`.
std::vector<named_escaper> by_kernel(std::string (*make)(const kernel*, const char*))
{
    const auto kernels = escape_special_detail::supported_kernels();
    std::vector<named_escaper> out;
    for (std::size_t k = kernels.size(); k-- > 0;) {
        out.push_back({kernels[k]->name, {make, kernels[k]}});
    }
    return out;
}

std::vector<named_escaper> escapers()
{
    return by_kernel(call_with);
}

std::vector<named_escaper> floors()
{
    return by_kernel(count_then_escape);
}
#endif

std::size_t bytes(const std::vector<const char*>& strings)
{
    std::size_t n = 0;
    for (const char* s : strings) {
        n += std::strlen(s);
    }
    return n;
}

// Calls f on every string of the group `repeat` times and returns the time
// taken.
double pass(escaper f, const std::vector<const char*>& strings, int repeat)
{
    const auto t0 = std::chrono::steady_clock::now();
    for (int r = 0; r < repeat; ++r) {
        for (const char* s : strings) {
            std::string out = f(s);
            benchmark::DoNotOptimize(out.data());
        }
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double median(std::vector<double> values)
{
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

// The median over `rounds` rounds of the time of `base` over that of `f`,
// taken in batches of about a megabyte each, alternating, one group a round
// in turn.  `base` runs on `base_input`, group for group, which is the
// input itself for a copy of each input.  Alternating keeps both sides under
// the same machine noise, which on a shared host is larger than the effect.
double interleaved_ratio(escaper f, const input& in, escaper base, const input& base_input,
                         int rounds = 201)
{
    std::vector<double> ratios;
    for (int r = -5; r < rounds; ++r) {
        const std::size_t g = static_cast<std::size_t>(r + 5) % in.groups.size();
        const auto& strings = in.groups[g];
        const int repeat = static_cast<int>(std::max<std::size_t>(
            1, (1u << 20) / (bytes(strings) + 64 * strings.size())));
        const double base_time = pass(base, base_input.groups[g], repeat);
        const double ratio = base_time / pass(f, strings, repeat);
        if (r >= 0) {
            ratios.push_back(ratio);
        }
    }
    return median(ratios);
}

// Each string of `in` escaped, in the same groups, to time a copy of each
// result against.
input escaped(const input& in)
{
    input out;
    for (const auto& group : in.groups) {
        for (const char* s : group) {
            out.storage.push_back(escape_special(s));
        }
    }
    std::size_t next = 0;
    for (const auto& group : in.groups) {
        out.groups.emplace_back();
        for (std::size_t i = 0; i < group.size(); ++i) {
            out.groups.back().push_back(out.storage[next++].c_str());
        }
    }
    return out;
}

void print_ratios(const std::vector<named_escaper>& all)
{
    std::map<std::string, input> results;
    for (const auto& [name, in] : inputs()) {
        if (name.rfind("real_", 0) == 0) {
            results.emplace(name, escaped(in));
        }
    }
    for (const auto& e : all) {
        std::printf("\nkernel: %s\n", e.name.c_str());
        std::printf("%-20s %11s %11s %13s  (medians of alternating batches)\n", "input",
                    "copy/escape", "escape/copy", "result/escape");
        for (const auto& [name, in] : inputs()) {
            const double ratio = interleaved_ratio(e.f, in, copy, in);
            std::printf("%-20s %11.2f %11.2f", name.c_str(), ratio, 1 / ratio);
            if (const auto r = results.find(name); r != results.end()) {
                std::printf(" %13.2f", interleaved_ratio(e.f, in, copy, r->second));
            }
            std::printf("\n");
        }
    }
}

#if !defined(ESCAPE_SPECIAL_BENCH_PUBLIC)
// The median over alternating rounds of each pass on its own over the long
// inputs, in ns per call: strlen, a memcpy into memory allocated beforehand,
// the copy that the ratios compare against, a memset of twice the input,
// which is what writing the longest output costs, and for each kernel its
// count, its escape into output allocated beforehand, and the whole call.
// The floor that the escaper works above.
void print_passes()
{
    const auto kernels = escape_special_detail::supported_kernels();
    std::printf("\n%-20s %8s %8s %8s %8s", "ns per call", "strlen", "memcpy", "copy", "write2n");
    for (std::size_t k = kernels.size(); k-- > 0;) {
        std::printf("  %s: %8s %8s %8s", kernels[k]->name, "count", "escape", "whole");
    }
    std::printf("\n");
    for (const auto& [name, in] : inputs()) {
        if (in.groups.size() != 16) {
            continue;
        }
        const std::size_t n = std::strlen(in.groups[0][0]);
        std::vector<char> out(2 * n);
        // Each round times every pass once on the round's placement.
        std::vector<std::vector<double>> times;
        for (int r = 0; r < 48; ++r) {
            const char* s = in.groups[static_cast<std::size_t>(r) % 16][0];
            const auto* u = reinterpret_cast<const unsigned char*>(s);
            std::vector<double> round;
            const auto time = [&](auto f) {
                const auto t0 = std::chrono::steady_clock::now();
                for (int i = 0; i < 8; ++i) {
                    f();
                }
                round.push_back(std::chrono::duration<double, std::nano>(
                                    std::chrono::steady_clock::now() - t0)
                                    .count() /
                                8);
            };
            time([&] { benchmark::DoNotOptimize(std::strlen(s)); });
            time([&] {
                std::memcpy(out.data(), s, n);
                benchmark::ClobberMemory();
            });
            time([&] {
                std::string c = copy(s);
                benchmark::DoNotOptimize(c.data());
            });
            time([&] {
                std::memset(out.data(), 'x', 2 * n);
                benchmark::ClobberMemory();
            });
            for (std::size_t k = kernels.size(); k-- > 0;) {
                const auto& kernel = *kernels[k];
                time([&] { benchmark::DoNotOptimize(kernel.count(u, n)); });
                time([&] {
                    benchmark::DoNotOptimize(kernel.escape(u, n, out.data(), 2 * n));
                    benchmark::ClobberMemory();
                });
                time([&] {
                    std::string e = escape_special_detail::escape_with(kernel, s);
                    benchmark::DoNotOptimize(e.data());
                });
            }
            times.push_back(round);
        }
        const auto column = [&](std::size_t p) {
            std::vector<double> values;
            for (const auto& round : times) {
                values.push_back(round[p]);
            }
            return median(values);
        };
        std::printf("%-20s %8.0f %8.0f %8.0f %8.0f", name.c_str(), column(0), column(1),
                    column(2), column(3));
        for (std::size_t k = kernels.size(), p = 4; k-- > 0; p += 3) {
            std::printf("  %*s  %8.0f %8.0f %8.0f", static_cast<int>(std::strlen(kernels[k]->name)),
                        "", column(p), column(p + 1), column(p + 2));
        }
        std::printf("\n");
    }
}
#endif

void run(benchmark::State& state, escaper f, const std::vector<const char*>* strings)
{
    std::size_t i = 0;
    for (auto _ : state) {
        std::string out = f((*strings)[i]);
        benchmark::DoNotOptimize(out.data());
        i = i + 1 == strings->size() ? 0 : i + 1;
    }
    state.SetBytesProcessed(
        static_cast<std::int64_t>(state.iterations() * bytes(*strings) / strings->size()));
}

// English prose, the licenses, cut into pieces of each length from 1 byte
// to 128 KiB, for the cost of a call by length; synthetic prose with one
// special byte in a hundred where the machine lacks them.
const std::map<std::size_t, input>& by_length()
{
    static const std::map<std::size_t, input> all = [] {
        std::string text = corpus(corpora[0].second, 4 * large);
        if (text.empty()) {
            std::printf("no file matches %s: the lengths are cut from synthetic prose\n",
                        corpora[0].second);
            text = prose(4 * large, 100);
        }
        std::map<std::size_t, input> out;
        for (std::size_t n = 1; n <= large; n *= 2) {
            auto cut = pieces(text, n);
            cut.resize(std::min<std::size_t>(cut.size(), 256));
            out[n] = one_group(std::move(cut));
        }
        return out;
    }();
    return all;
}

// The ratio at each length of the length rows from 16 bytes on, in
// alternating batches as print_ratios times them.
void print_length_ratios(const std::vector<named_escaper>& all)
{
    for (const auto& e : all) {
        std::printf("\nkernel: %s\n%-10s %11s %11s  (medians of alternating batches)\n",
                    e.name.c_str(), "length", "copy/escape", "escape/copy");
        for (const auto& [n, in] : by_length()) {
            if (n < 16) {
                continue;
            }
            const double ratio = interleaved_ratio(e.f, in, copy, in);
            std::printf("%-10zu %11.2f %11.2f\n", n, ratio, 1 / ratio);
        }
    }
}

#if !defined(ESCAPE_SPECIAL_BENCH_PUBLIC)
// Synthetic prose of every density, from one byte in 32 special to all of
// them, cut into pieces of each length around the room a call guesses at.
const std::map<std::string, input>& densities()
{
    static const std::map<std::string, input> all = [] {
        std::map<std::string, input> out;
        for (const unsigned one_in : {32, 16, 12, 8, 5, 1}) {
            const std::string text = prose(large, one_in);
            for (const std::size_t n : {256, 1024, 4096, 65536}) {
                auto cut = pieces(text, n);
                cut.resize(std::min<std::size_t>(cut.size(), 64));
                out["1_in_" + std::to_string(one_in) + "_" + std::to_string(n)] =
                    one_group(std::move(cut));
            }
        }
        return out;
    }();
    return all;
}

// The call against its floor, on every input and length row: the median
// over alternating rounds of the floor's time over the call's, so that
// below 1.00 the call is slower than counting first.
void print_floor_ratios(const std::vector<named_escaper>& all)
{
    const std::vector<named_escaper> bases = floors();
    for (const auto& e : all) {
        const auto base = std::find_if(bases.begin(), bases.end(),
                                       [&](const named_escaper& b) { return b.name == e.name; });
        std::printf("\nkernel: %s\n%-20s %11s %11s  (medians of alternating batches)\n",
                    e.name.c_str(), "input", "floor/call", "call/floor");
        const auto row = [&](const std::string& name, const input& in) {
            const double ratio = interleaved_ratio(e.f, in, base->f, in);
            std::printf("%-20s %11.2f %11.2f\n", name.c_str(), ratio, 1 / ratio);
        };
        for (const auto& [name, in] : inputs()) {
            row(name, in);
        }
        for (const auto& [n, in] : by_length()) {
            if (n >= 16) {
                row("length_" + std::to_string(n), in);
            }
        }
        for (const auto& [name, in] : densities()) {
            row(name, in);
        }
    }
}
#endif

// The CPU's name and family as Linux gives them, for the chart.
std::string cpu_name()
{
    std::ifstream info("/proc/cpuinfo");
    std::string name;
    std::string family;
    for (std::string line; std::getline(info, line) && (name.empty() || family.empty());) {
        const std::string value = line.substr(line.find(':') + 2);
        if (line.rfind("model name", 0) == 0) {
            name = value;
        } else if (line.rfind("cpu family", 0) == 0) {
            family = ", family " + value;
        }
    }
    return name.empty() ? "unknown CPU" : name + family;
}

}

int main(int argc, char** argv)
{
    // glibc moves its mmap threshold up each time it frees a mapped block,
    // so whether a 128 or 256 KiB string got a mapping of its own, with page
    // faults on every call, depended on which inputs ran before.  Keeping
    // every string on the heap times copy and escaper alike, in any order.
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    std::vector<named_escaper> all = escapers();
#if !defined(ESCAPE_SPECIAL_BENCH_PUBLIC)
    if (argc > 1 && std::strcmp(argv[1], "--passes") == 0) {
        print_passes();
        return 0;
    }
    if (argc > 1 && std::strcmp(argv[1], "--floor") == 0) {
        if (argc > 2) {
            std::erase_if(all, [&](const named_escaper& e) { return e.name != argv[2]; });
        }
        print_floor_ratios(all);
        return 0;
    }
#endif
    const bool lengths = argc > 1 && std::strcmp(argv[1], "--lengths") == 0;
    const bool ratios_only = argc > 1 && std::strcmp(argv[1], "--ratios") == 0;
    if ((ratios_only || lengths) && argc > 2) {
        std::erase_if(all, [&](const named_escaper& e) { return e.name != argv[2]; });
    }
    if (lengths) {
        print_length_ratios(all);
        return 0;
    }
    if (!ratios_only) {
        const bool benchmark_flags = argc > 1;
        for (const auto& [n, in] : by_length()) {
            const std::string length = "/length:" + std::to_string(n);
            benchmark::RegisterBenchmark(("copy" + length).c_str(), run, copy, &in.groups[0]);
            for (const auto& e : all) {
                benchmark::RegisterBenchmark((e.name + length).c_str(), run, e.f, &in.groups[0]);
            }
        }
        for (const auto& [name, in] : inputs()) {
            benchmark::RegisterBenchmark(("copy/" + name).c_str(), run, copy, &in.groups[0]);
            for (const auto& e : all) {
                benchmark::RegisterBenchmark(("escape/" + e.name + "/" + name).c_str(), run,
                                             e.f, &in.groups[0]);
            }
        }
        benchmark::AddCustomContext("cpu", cpu_name());
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        if (benchmark_flags) {
            return 0;
        }
    }
    print_ratios(all);
}

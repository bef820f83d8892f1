#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "diag/diag_sink.h"
#include "diag/machine_event.h"

namespace vantle {

// The machine's reports, counted by site: one report identifier at one guest address. The first report
// at a site is written whole, as StderrDiagSink writes it; its repeats are only counted and summed up
// now and then, so a guest that slips inside its main loop neither floods the output nor slows itself
// down. New warning sites are written at most k_shown_per_frame a frame, so the output grows by a
// bounded amount per emulated second whatever the guest does; a site held back by that allowance is
// counted, and written whole at its next report in a frame with room. A fault's first report at its
// site is always written whole and uses none of the allowance: a fault stops the CPU or the transfer
// that made it, so faults cannot flood. With `show_every` set, every report is written.
class ReportLog final : public DiagSink {
  public:
    struct Site {
        const char* id;
        uint32_t address;
        uint64_t count;    // reports at this site
        uint64_t unshown;  // of those, not written and not yet summed up
        bool written;      // whether a report at this site was written whole
    };

    static constexpr std::size_t k_max_sites = 4096;    // warning sites counted one by one; the rest together
    static constexpr uint32_t k_shown_per_frame = 16;   // new warning sites written in one frame
    static constexpr uint32_t k_summary_frames = 600;   // ten seconds between summaries
    static constexpr std::size_t k_summary_lines = 16;  // sites a summary lists by name

    explicit ReportLog(std::FILE* out = stderr) : out_(out) {}
    ReportLog(const ReportLog&) = delete;
    ReportLog& operator=(const ReportLog&) = delete;
    ~ReportLog() override { summarize(); }

    bool admit(DiagKind kind, const char* id, uint32_t address) override;
    void report(const DiagReport& report) override;

    void set_show_every(bool every) { show_every_ = every; }
    // Where the blocks and summaries go from now on.
    void set_output(std::FILE* out) { out_ = out; }
    // Hears every report, shown or not.
    const EventTap* events = &k_no_events;
    // A frame has ended: a new allowance of sites, and a summary every k_summary_frames frames while
    // reports went unshown.
    void end_frame();
    // Writes what went unshown since the last summary, if anything did.
    void summarize();
    // Sums up, then forgets every site: after a reset the guest's first slips are written again.
    void forget();

    // Every site so far, in order of first report: every fault site, and the first k_max_sites of the
    // warnings.
    const std::vector<Site>& sites() const { return counts_.sites; }
    // Warnings at sites past the first k_max_sites.
    uint64_t elsewhere() const { return counts_.elsewhere; }
    // The site of the last fault reported, shown or not: once a fault stopped the CPU, that fault's.
    // Null before any.
    const Site* last_fault() const {
        return counts_.last_fault < counts_.sites.size() ? &counts_.sites[counts_.last_fault] : nullptr;
    }

    // Everything the log has counted, which a machine's snapshot keeps.
    struct Counts {
        std::vector<Site> sites;
        std::unordered_multimap<uint64_t, uint32_t> index;  // key to position in sites
        uint32_t last = 0;                                  // the site found last: loops repeat one site
        std::size_t last_fault = SIZE_MAX;                  // position in sites
        std::size_t warning_sites = 0;                      // of sites, those of warnings
        uint64_t elsewhere = 0;
        uint64_t elsewhere_unshown = 0;
        uint32_t shown_this_frame = 0;
        uint32_t frames_since_summary = 0;
    };
    const Counts& counts() const { return counts_; }
    void restore(const Counts& counts) { counts_ = counts; }

  private:
    static uint64_t key(const char* id, uint32_t address) {
        return reinterpret_cast<uintptr_t>(id) * 0x9E3779B97F4A7C15ull ^ address;
    }
    Site* find_or_add(const char* id, uint32_t address, bool fault);

    std::FILE* out_;
    bool show_every_ = false;
    Counts counts_;
};

}  // namespace vantle

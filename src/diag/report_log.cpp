/*
 * Decides which reports reach the output and counts the rest. A raiser calls admit first, which
 * finds or creates the site's record and answers whether to write; report then writes what it is
 * given without checking again. end_frame renews the warning allowance and at intervals runs
 * summarize, which prints the unshown counts and zeroes them. The tallies all sit in counts_, so
 * restore and forget replace them in one assignment.
 */
#include "diag/report_log.h"

#include "diag/stderr_diag_sink.h"

namespace vantle {

// Null only for a new warning once k_max_sites warning sites exist; a new fault is always added.
// The pointer holds until the next push_back, which may move the sites.
ReportLog::Site* ReportLog::find_or_add(const char* id, uint32_t address, bool fault) {
    const uint64_t k = key(id, address);
    // Two sites can share a key, so id and address are compared as well.
    for (auto [at, end] = counts_.index.equal_range(k); at != end; ++at) {
        Site& site = counts_.sites[at->second];
        if (site.id == id && site.address == address) {
            counts_.last = at->second;
            return &site;
        }
    }
    if (!fault) {
        if (counts_.warning_sites >= k_max_sites) return nullptr;
        ++counts_.warning_sites;
    }
    counts_.last = static_cast<uint32_t>(counts_.sites.size());
    counts_.index.emplace(k, counts_.last);
    counts_.sites.push_back({id, address, 0, 0, false});
    return &counts_.sites.back();
}

bool ReportLog::admit(DiagKind kind, const char* id, uint32_t address) {
    if (events->listening()) events->tell({.kind = EventKind::report, .address = address, .text = id});
    const bool fault = kind == DiagKind::Fault;
    // A guest that slips inside a loop repeats the site found last, which is looked at without a call.
    Site* site = counts_.last < counts_.sites.size() && counts_.sites[counts_.last].id == id &&
                         counts_.sites[counts_.last].address == address
                     ? &counts_.sites[counts_.last]
                     : find_or_add(id, address, fault);
    if (site == nullptr) {
        ++counts_.elsewhere;
        if (show_every_) return true;
        ++counts_.elsewhere_unshown;
        return false;
    }
    ++site->count;
    if (fault) counts_.last_fault = static_cast<std::size_t>(site - counts_.sites.data());
    // Of 20 new warning sites in one frame, 16 are written and 4 get unshown = 1; those 4 stay
    // unwritten and can still be shown in a later frame.
    if (show_every_ || (!site->written && (fault || counts_.shown_this_frame < k_shown_per_frame))) {
        if (!site->written && !fault && !show_every_) ++counts_.shown_this_frame;
        site->written = true;
        return true;
    }
    ++site->unshown;
    return false;
}

void ReportLog::report(const DiagReport& report) {
    write_report(out_, report);
}

void ReportLog::end_frame() {
    counts_.shown_this_frame = 0;
    if (++counts_.frames_since_summary >= k_summary_frames) summarize();
}

void ReportLog::summarize() {
    counts_.frames_since_summary = 0;
    uint64_t total = counts_.elsewhere_unshown;
    for (const Site& site : counts_.sites)
        total += site.unshown;
    if (total == 0) return;
    std::fprintf(out_, "\n--- SUMMARY: %llu repeated reports not shown ---\n",
                 static_cast<unsigned long long>(total));
    std::size_t listed = 0;
    uint64_t rest = counts_.elsewhere_unshown;
    for (Site& site : counts_.sites) {
        if (site.unshown == 0) continue;
        if (listed < k_summary_lines) {
            std::fprintf(out_, "  %s at 0x%06X: %llu more\n", site.id, static_cast<unsigned>(site.address),
                         static_cast<unsigned long long>(site.unshown));
            ++listed;
        } else {
            // With 20 sites to sum up, 16 get a line and the other 4 join the elsewhere total.
            rest += site.unshown;
        }
        site.unshown = 0;
    }
    counts_.elsewhere_unshown = 0;
    if (rest != 0) std::fprintf(out_, "  elsewhere: %llu more\n", static_cast<unsigned long long>(rest));
    std::fprintf(out_, "---\n\n");
}

void ReportLog::forget() {
    // Must come first, since the reset below drops the unshown counts.
    summarize();
    counts_ = {};
}

}  // namespace vantle

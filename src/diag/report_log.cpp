#include "diag/report_log.h"

#include "diag/stderr_diag_sink.h"

namespace vantle {

ReportLog::Site* ReportLog::find_or_add(const char* id, uint32_t address, bool fault) {
    const uint64_t k = key(id, address);
    for (auto [at, end] = index_.equal_range(k); at != end; ++at) {
        Site& site = sites_[at->second];
        if (site.id == id && site.address == address) {
            last_ = at->second;
            return &site;
        }
    }
    if (!fault) {
        if (warning_sites_ >= k_max_sites) return nullptr;
        ++warning_sites_;
    }
    last_ = static_cast<uint32_t>(sites_.size());
    index_.emplace(k, last_);
    sites_.push_back({id, address, 0, 0, false});
    return &sites_.back();
}

bool ReportLog::admit(DiagKind kind, const char* id, uint32_t address) {
    const bool fault = kind == DiagKind::Fault;
    // A guest that slips inside a loop repeats the site found last, which is looked at without a call.
    Site* site = last_ < sites_.size() && sites_[last_].id == id && sites_[last_].address == address
                     ? &sites_[last_]
                     : find_or_add(id, address, fault);
    if (site == nullptr) {
        ++elsewhere_;
        if (show_every_) return true;
        ++elsewhere_unshown_;
        return false;
    }
    ++site->count;
    if (fault) last_fault_ = static_cast<std::size_t>(site - sites_.data());
    if (show_every_ || (!site->written && (fault || shown_this_frame_ < k_shown_per_frame))) {
        if (!site->written && !fault && !show_every_) ++shown_this_frame_;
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
    shown_this_frame_ = 0;
    if (++frames_since_summary_ >= k_summary_frames) summarize();
}

void ReportLog::summarize() {
    frames_since_summary_ = 0;
    uint64_t total = elsewhere_unshown_;
    for (const Site& site : sites_)
        total += site.unshown;
    if (total == 0) return;
    std::fprintf(out_, "\n--- SUMMARY: %llu repeated reports not shown ---\n",
                 static_cast<unsigned long long>(total));
    std::size_t listed = 0;
    uint64_t rest = elsewhere_unshown_;
    for (Site& site : sites_) {
        if (site.unshown == 0) continue;
        if (listed < k_summary_lines) {
            std::fprintf(out_, "  %s at 0x%06X: %llu more\n", site.id, static_cast<unsigned>(site.address),
                         static_cast<unsigned long long>(site.unshown));
            ++listed;
        } else {
            rest += site.unshown;
        }
        site.unshown = 0;
    }
    elsewhere_unshown_ = 0;
    if (rest != 0) std::fprintf(out_, "  elsewhere: %llu more\n", static_cast<unsigned long long>(rest));
    std::fprintf(out_, "---\n\n");
}

void ReportLog::forget() {
    summarize();
    sites_.clear();
    index_.clear();
    last_ = 0;
    last_fault_ = SIZE_MAX;
    warning_sites_ = 0;
    elsewhere_ = 0;
    shown_this_frame_ = 0;
}

}  // namespace vantle

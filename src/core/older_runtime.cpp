// GCC 11's headers call std::__throw_bad_array_new_length where an allocation's size overflows, and only
// GCC 11's shared C++ runtime defines it (GLIBCXX_3.4.29). The Linux core carries its own, so it loads
// beside GCC 8's runtime on the older systems RetroArch runs on. It is weak: where the runtime is linked
// in statically, the runtime's own definition takes its place.
#include <new>

namespace std {

[[gnu::weak, noreturn]] void __throw_bad_array_new_length() {
    throw bad_array_new_length();
}

}  // namespace std

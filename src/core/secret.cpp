#include "core/secret.hpp"

#include <atomic>
#include <cstring>
#include <new>

namespace olvane {

void secure_wipe(void* p, std::size_t n) noexcept {
    if (p == nullptr || n == 0) return;
    // Writes through a volatile pointer are observable behaviour, so the
    // compiler may not elide them even though the memory is freed right after.
    volatile unsigned char* bytes = static_cast<volatile unsigned char*>(p);
    for (std::size_t i = 0; i < n; ++i) bytes[i] = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

namespace {

// One spare byte keeps the text NUL-terminated for C APIs that take a pointer.
char* allocate_copy(std::string_view text, std::size_t& capacity) {
    if (text.empty()) {
        capacity = 0;
        return nullptr;
    }
    capacity = text.size() + 1;
    char* p = new char[capacity];
    std::memcpy(p, text.data(), text.size());
    p[text.size()] = '\0';
    return p;
}

}  // namespace

SecretString::SecretString(std::string_view text) {
    data_ = allocate_copy(text, capacity_);
    size_ = text.size();
}

SecretString::SecretString(const SecretString& o) : SecretString(o.view()) {}

SecretString::SecretString(SecretString&& o) noexcept
    : data_(o.data_), size_(o.size_), capacity_(o.capacity_) {
    // The buffer itself changes hands: no byte is copied, none is left behind.
    o.data_ = nullptr;
    o.size_ = 0;
    o.capacity_ = 0;
}

SecretString& SecretString::operator=(const SecretString& o) {
    if (this == &o) return *this;
    // Allocate first, so that a failed allocation leaves this value intact.
    std::size_t cap = 0;
    char* fresh = allocate_copy(o.view(), cap);
    clear();
    data_ = fresh;
    size_ = o.size_;
    capacity_ = cap;
    return *this;
}

SecretString& SecretString::operator=(SecretString&& o) noexcept {
    if (this == &o) return *this;
    clear();
    data_ = o.data_;
    size_ = o.size_;
    capacity_ = o.capacity_;
    o.data_ = nullptr;
    o.size_ = 0;
    o.capacity_ = 0;
    return *this;
}

SecretString::~SecretString() { clear(); }

void SecretString::clear() noexcept {
    if (data_ != nullptr) {
        secure_wipe(data_, capacity_);
        delete[] data_;
    }
    data_ = nullptr;
    size_ = 0;
    capacity_ = 0;
}

void wipe_string(std::string& s) noexcept {
    // Grow the length to the capacity first, so that the bytes past the old
    // length (left over from earlier, longer contents) are wiped too.
    s.resize(s.capacity());
    secure_wipe(s.data(), s.size());
    s.clear();
    // Releases a heap buffer (already zero) in favour of the inline one; an
    // empty string needs no allocation, but nothing may escape a noexcept wipe.
    try {
        s.shrink_to_fit();
    } catch (...) {
    }
}

}  // namespace olvane

// Text that holds key material. Its whole allocation is overwritten with zeros
// before it is freed, for every copy and after every move; it has no small-string
// buffer that could keep a residue. It is never formatted into messages.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace olvane {

// Overwrites n bytes in a way the optimiser may not drop.
void secure_wipe(void* p, std::size_t n) noexcept;

class SecretString {
public:
    SecretString() noexcept = default;
    explicit SecretString(std::string_view text);
    SecretString(const SecretString& o);
    SecretString(SecretString&& o) noexcept;
    SecretString& operator=(const SecretString& o);
    SecretString& operator=(SecretString&& o) noexcept;
    ~SecretString();

    std::string_view view() const noexcept { return {data_ ? data_ : "", size_}; }
    const char* data() const noexcept { return data_ ? data_ : ""; }
    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    std::size_t capacity() const noexcept { return capacity_; }

    // Wipes and releases the allocation; the text becomes empty.
    void clear() noexcept;

    friend bool operator==(const SecretString& a, const SecretString& b) noexcept {
        return a.view() == b.view();
    }

private:
    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// Wipes a std::string's whole buffer (capacity included) and empties it. For
// temporaries that briefly hold secret-derived bytes.
void wipe_string(std::string& s) noexcept;

}  // namespace olvane

// A handle that closes itself, once: moved, never copied. Closing sets it to
// none, so a second release, or the destructor after one, closes nothing.
// Close is the call that closes what the holder opened: the platform's for
// the launcher, Win32's CloseHandle in the tests. Needs no C runtime.
#pragma once

template <auto Close>
class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(void* handle) : handle_(handle) {}
  ~UniqueHandle() { reset(); }
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;

  void* get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }
  // Gives the handle up without closing it.
  void* release() {
    void* handle = handle_;
    handle_ = nullptr;
    return handle;
  }
  // Closes the handle held, if any, and holds handle instead.
  void reset(void* handle = nullptr) {
    if (handle_ != nullptr) Close(handle_);
    handle_ = handle;
  }

 private:
  void* handle_ = nullptr;
};

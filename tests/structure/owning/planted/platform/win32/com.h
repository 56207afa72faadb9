// The owning pointer releases here, and this file is not read.
template <typename T>
struct ComRef {
    void Reset() {
        if (object_) object_->Release();
    }
    T* object_ = nullptr;
};

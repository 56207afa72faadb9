// A header that releases by hand.
struct Camera {
    IUnknown* target = nullptr;
    void Drop() { target->Release(); }
};

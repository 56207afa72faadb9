// A record of the objects that releases by hand is reported like any other.
void Drop(IUnknown* texture) { texture->Release(); }

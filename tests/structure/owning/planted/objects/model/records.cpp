// objects/ is not read yet: this raw release is not reported.
void Drop(IUnknown* texture) { texture->Release(); }

// Seeds for array files: arrays of each kind saved by the run-time's own writer, each behind
// the two bytes that make the target's array of the same shape.
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "runtime/core/core_record.h"
#include "runtime/support/arrays.h"

namespace {

// Index into the target's type codes {11, 21, 41, 42, 43, 81, 84, 85, 19, 10}.
constexpr uint8_t kBytes = 0, kInts = 2, kStrings = 3, kFloats = 4, kDoubles = 7;

// Builds an array, fills it, saves it and writes the saved bytes behind the target's two header
// bytes. kind and code must name the same type: kInts is 2, and entry 2 of the target's codes is
// 41. last is the highest index, inclusive, so 5 fills six elements.
void Seed(const std::string& out, const char* name, uint8_t kind, int code, int last,
          void (*fill)(DynamicArray, uint32_t)) {
    DynamicArray array = DimArray(nullptr, code, last);
    for (uint32_t k = 0; k <= static_cast<uint32_t>(last); ++k) fill(array, k);
    std::string saved = vantor::fuzz::Scratch().File(name);
    SaveArrayToFile(saved.c_str(), array);
    // String slots hold pointers that the fill function allocated. They are released after the
    // save, which needs the text, and before the array that holds the pointers goes.
    if (vantor::support::ArrayHeader(array)->elementType == vantor::support::kStringElement) {
        for (uint32_t k = 0; k <= static_cast<uint32_t>(last); ++k) {
            char* text;
            std::memcpy(&text, array[k], sizeof text);
            AllocOrFreeString(&text, 0);
        }
    }
    FreeArray(array);
    // last is stored in one byte, so a seed's highest index must stay within 255.
    std::vector<uint8_t> seed = {kind, static_cast<uint8_t>(last)};
    std::vector<uint8_t> file = vantor::fuzz::ReadFile(saved);
    seed.insert(seed.end(), file.begin(), file.end());
    vantor::fuzz::WriteFile(out + "/" + name, seed);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const std::string out = argv[1];
    // The last element wraps: 7 * 37 is 259, stored as 3.
    Seed(out, "bytes", kBytes, 11, 7, [](DynamicArray a, uint32_t k) { *a[k] = static_cast<unsigned char>(k * 37); });
    // Runs from -2000 to 3000, so negative numbers and zero are both saved.
    Seed(out, "ints", kInts, 41, 5, [](DynamicArray a, uint32_t k) {
        int v = static_cast<int>(k) * 1000 - 2000;
        std::memcpy(a[k], &v, 4);
    });
    Seed(out, "floats", kFloats, 43, 3, [](DynamicArray a, uint32_t k) {
        float v = 0.5f * static_cast<float>(k) - 1.0f;
        std::memcpy(a[k], &v, 4);
    });
    Seed(out, "doubles", kDoubles, 85, 2, [](DynamicArray a, uint32_t k) {
        double v = 1.0 / (k + 1);
        std::memcpy(a[k], &v, 8);
    });
    // last is 3 to match the four texts; a larger value would read past them. The extra byte is
    // for the terminator, so even the empty text gets an allocation.
    Seed(out, "strings", kStrings, 42, 3, [](DynamicArray a, uint32_t k) {
        static const char* texts[] = {"first line", "", "tab\there", "last"};
        char* copy = nullptr;
        AllocOrFreeString(&copy, static_cast<int>(std::strlen(texts[k]) + 1));
        std::strcpy(copy, texts[k]);
        std::memcpy(a[k], &copy, sizeof copy);
    });
    return 0;
}

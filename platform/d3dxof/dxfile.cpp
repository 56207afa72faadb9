// The COM objects of the X-file interface over the parsed document.
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/base/regular_file.h"
#include "platform/d3dxof/dxfile.h"
#include "platform/d3dxof/x_document_internal.h"

namespace vantor::platform::xfile {

namespace {

using DocumentRef = std::shared_ptr<const Document>;

// Follows the two-call pattern for strings: *size holds the buffer's capacity on entry and the
// bytes needed, terminator included, on return. For the name "Box" needed is 4, so a capacity of 3
// fails with DXFILEERR_BADVALUE, sets *size to 4 and leaves the buffer untouched.
HRESULT CopyName(const std::string& name, LPSTR out, DWORD* size) {
    if (!size) return DXFILEERR_BADVALUE;
    const DWORD needed = DWORD(name.size() + 1);
    // A null buffer asks only for the length, so it succeeds whatever *size held.
    if (!out) {
        *size = needed;
        return DXFILE_OK;
    }
    if (*size < needed) {
        *size = needed;
        return DXFILEERR_BADVALUE;
    }
    std::memcpy(out, name.c_str(), needed);
    *size = needed;
    return DXFILE_OK;
}

class DataObject;
// Declared ahead because ReferenceObject::Resolve creates a DataObject, whose class comes later.
IDirectXFileData* MakeData(const DocumentRef& document, const DataNode* node);

// child_ points into the document's tree, so document_ must be held for as long as this object
// lives.
class ReferenceObject final : public ComObject<IDirectXFileDataReference> {
public:
    ReferenceObject(DocumentRef document, const Child* child) : document_(std::move(document)), child_(child) {}
    HRESULT GetName(LPSTR name, DWORD* size) override { return CopyName(child_->name, name, size); }
    HRESULT GetId(GUID* id) override {
        // An object without an id still succeeds and gives the all-zero GUID; the result code does
        // not tell the two cases apart.
        if (!id) return DXFILEERR_BADVALUE;
        *id = child_->hasId ? child_->id : GUID{};
        return DXFILE_OK;
    }
    HRESULT Resolve(IDirectXFileData** data) override {
        if (!data) return DXFILEERR_BADVALUE;
        *data = nullptr;
        // The target is looked up on each call, so a dangling reference is reported here and not
        // while walking the children. Each success makes a new DataObject with its own child
        // cursor.
        const DataNode* target = document_->Resolve(*child_);
        if (!target) return DXFILEERR_BADDATAREFERENCE;
        *data = MakeData(document_, target);
        return *data ? DXFILE_OK : DXFILEERR_BADALLOC;
    }

protected:
    void* FindInterface(REFIID iid) override {
        // The cast comes before the conversion to void*, so the caller gets the address of the
        // interface part; that interface derives from IDirectXFileObject, so one pointer serves
        // both ids.
        if (iid == IID_IDirectXFileObject || iid == IID_IDirectXFileDataReference)
            return static_cast<IDirectXFileDataReference*>(this);
        return nullptr;
    }

private:
    DocumentRef document_;
    const Child* child_;
};

// A view of one node plus a cursor over its children. Two objects over the same node share its
// data but walk its children independently.
class DataObject final : public ComObject<IDirectXFileData> {
public:
    DataObject(DocumentRef document, const DataNode* node) : document_(std::move(document)), node_(node) {}
    HRESULT GetName(LPSTR name, DWORD* size) override { return CopyName(node_->name, name, size); }
    HRESULT GetId(GUID* id) override {
        if (!id) return DXFILEERR_BADVALUE;
        *id = node_->hasId ? node_->id : GUID{};
        return DXFILE_OK;
    }
    // Hands out an address inside the document's own buffer, without a copy. An unknown member
    // gives DXFILEERR_NOTFOUND and leaves *size and *data as they were.
    HRESULT GetData(LPCSTR member, DWORD* size, void** data) override {
        if (!size || !data) return DXFILEERR_BADVALUE;
        const uint8_t* base = node_->data.data();
        if (!member) {
            *size = DWORD(node_->data.size());
            *data = const_cast<uint8_t*>(base);
            return DXFILE_OK;
        }
        for (const MemberSlot& slot : node_->members) {
            // Names must match exactly, case included. A slot with offset 12 and size 4 yields
            // base + 12 and *size = 4.
            if (slot.name == member) {
                *size = DWORD(slot.size);
                *data = const_cast<uint8_t*>(base) + slot.offset;
                return DXFILE_OK;
            }
        }
        return DXFILEERR_NOTFOUND;
    }
    HRESULT GetType(const GUID** type) override {
        if (!type) return DXFILEERR_BADVALUE;
        *type = &node_->type->id;
        return DXFILE_OK;
    }
    HRESULT GetNextObject(IDirectXFileObject** child) override {
        if (!child) return DXFILEERR_BADVALUE;
        *child = nullptr;
        if (next_ >= node_->children.size()) return DXFILEERR_NOMOREOBJECTS;
        // The cursor moves before the child object is made, so each call that gets this far uses
        // up one child, even if the allocation fails. There is no rewind; a second walk needs
        // another DataObject.
        const Child& c = node_->children[next_++];
        if (c.kind == Child::Kind::kData) {
            *child = MakeData(document_, c.data);
        } else {
            *child = new (std::nothrow) ReferenceObject(document_, &c);
        }
        return *child ? DXFILE_OK : DXFILEERR_BADALLOC;
    }

protected:
    void* FindInterface(REFIID iid) override {
        if (iid == IID_IDirectXFileObject || iid == IID_IDirectXFileData) return static_cast<IDirectXFileData*>(this);
        return nullptr;
    }

private:
    DocumentRef document_;
    const DataNode* node_;
    std::size_t next_ = 0;
};

// Returns null when memory runs out; callers turn that into DXFILEERR_BADALLOC.
IDirectXFileData* MakeData(const DocumentRef& document, const DataNode* node) {
    return new (std::nothrow) DataObject(document, node);
}

// Walks the document's top-level nodes. Lookups by name or id leave next_ alone, so they can be
// mixed with GetNextDataObject.
class EnumObject final : public ComObject<IDirectXFileEnumObject> {
public:
    explicit EnumObject(DocumentRef document) : document_(std::move(document)) {}
    HRESULT GetNextDataObject(IDirectXFileData** data) override {
        if (!data) return DXFILEERR_BADVALUE;
        *data = nullptr;
        if (next_ >= document_->top.size()) return DXFILEERR_NOMOREOBJECTS;
        *data = MakeData(document_, document_->top[next_++]);
        return *data ? DXFILE_OK : DXFILEERR_BADALLOC;
    }
    HRESULT GetDataObjectByName(LPCSTR name, IDirectXFileData** data) override {
        if (!data || !name) return DXFILEERR_BADVALUE;
        *data = nullptr;
        const DataNode* node = document_->FindByName(name);
        if (!node) return DXFILEERR_NOTFOUND;
        *data = MakeData(document_, node);
        return *data ? DXFILE_OK : DXFILEERR_BADALLOC;
    }
    HRESULT GetDataObjectById(REFGUID id, IDirectXFileData** data) override {
        if (!data) return DXFILEERR_BADVALUE;
        *data = nullptr;
        const DataNode* node = document_->FindById(id);
        if (!node) return DXFILEERR_NOTFOUND;
        *data = MakeData(document_, node);
        return *data ? DXFILE_OK : DXFILEERR_BADALLOC;
    }

protected:
    void* FindInterface(REFIID iid) override {
        return iid == IID_IDirectXFileEnumObject ? static_cast<IDirectXFileEnumObject*>(this) : nullptr;
    }

private:
    DocumentRef document_;
    std::size_t next_ = 0;
};

// Keeps the registered templates and the last parsed document with its source bytes, a cache of
// one entry.
class FileObject final : public ComObject<IDirectXFile> {
public:
    HRESULT CreateEnumObject(const void* source, DXFILELOADOPTIONS options, IDirectXFileEnumObject** out) override {
        if (!out || !source) return DXFILEERR_BADVALUE;
        *out = nullptr;
        std::vector<uint8_t> bytes;
        const uint8_t* data = nullptr;
        std::size_t size = 0;
        // Only the low four bits choose the source: options 0x12 gives 2, a memory load. Higher
        // bits are ignored.
        if ((options & 0xF) == DXFILELOAD_FROMFILE) {
            if (!ReadWholeFile(static_cast<const char*>(source), kMaxXFileBytes, bytes)) return DXFILEERR_FILENOTFOUND;
            data = bytes.data();
            size = bytes.size();
        } else if ((options & 0xF) == DXFILELOAD_FROMMEMORY) {
            const auto* memory = static_cast<const DXFILELOADMEMORY*>(source);
            // A null address is accepted only with size 0, which goes on to the parser as empty
            // input.
            if (!memory->lpMemory && memory->dSize) return DXFILEERR_BADVALUE;
            if (memory->dSize > kMaxXFileBytes) return DXFILEERR_BADFILE;
            data = static_cast<const uint8_t*>(memory->lpMemory);
            size = memory->dSize;
        } else {
            return DXFILEERR_BADVALUE;
        }
        // The same bytes opened again (a second walk over one file) reuse the parsed file.
        std::shared_ptr<const Document> document;
        // Sizes are compared first so that memcmp reads equal lengths, and size 0 skips it because
        // data may then be null. last_ is tested because lastBytes_ also starts out empty.
        if (last_ && lastBytes_.size() == size && (size == 0 || std::memcmp(lastBytes_.data(), data, size) == 0)) {
            document = last_;
        } else {
            auto parsed = std::make_shared<Document>();
            // Parsing fills a new Document, and the cache changes only after success, so a failed
            // open keeps the previous entry.
            if (HRESULT hr = ParseDocument(templates_, data, size, *parsed); hr != DXFILE_OK) return hr;
            // The bytes are copied because a memory source belongs to the caller; they must always
            // describe the document in last_.
            lastBytes_.assign(data, data + size);
            last_ = parsed;
            document = std::move(parsed);
        }
        *out = new (std::nothrow) EnumObject(std::move(document));
        return *out ? DXFILE_OK : DXFILEERR_BADALLOC;
    }
    HRESULT RegisterTemplates(const void* data, DWORD size) override {
        if (!data) return DXFILEERR_BADVALUE;
        // The same bytes may parse differently under other templates, so the cache is dropped
        // before parsing, even if registration then fails. Enumerators already handed out keep
        // their document.
        last_.reset();
        lastBytes_.clear();
        return ParseTemplates(static_cast<const uint8_t*>(data), size, templates_);
    }

protected:
    void* FindInterface(REFIID iid) override {
        return iid == IID_IDirectXFile ? static_cast<IDirectXFile*>(this) : nullptr;
    }

private:
    TemplateSet templates_;
    std::shared_ptr<const Document> last_;
    std::vector<uint8_t> lastBytes_;
};

}  // namespace

}  // namespace vantor::platform::xfile

// The new object has no templates registered; until some are, a file must declare those it uses.
HRESULT DirectXFileCreate(IDirectXFile** out) {
    if (!out) return DXFILEERR_BADVALUE;
    *out = new (std::nothrow) vantor::platform::xfile::FileObject();
    return *out ? DXFILE_OK : DXFILEERR_BADALLOC;
}

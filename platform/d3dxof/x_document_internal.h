// The parsed form of an X file behind the COM objects: templates by name, every data object
// with its laid-out data and its children, and the strings the data points at. One parser
// reads text and binary files alike, token by token on the bounded byte reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/d3dxof/dxfile.h"

namespace vantor::platform::xfile {

enum class Primitive : uint8_t { kNone, kWord, kDword, kFloat, kDouble, kChar, kUchar, kSword, kSdword, kString };

struct Dimension {
    std::string member;  // empty: the constant
    uint32_t constant = 0;
};

struct Member {
    std::string name;
    Primitive primitive = Primitive::kNone;
    std::string templateName;  // when not primitive
    bool isArray = false;
    std::vector<Dimension> dimensions;
};

struct Template {
    std::string name;
    GUID id{};
    std::vector<Member> members;
    bool open = false;
    std::vector<std::string> restrictions;
};

using TemplateSet = std::map<std::string, std::shared_ptr<const Template>>;

struct DataNode;

struct Child {
    enum class Kind : uint8_t { kData, kReference };
    Kind kind = Kind::kData;
    DataNode* data = nullptr;  // kData
    std::string name;          // kReference: the name referred to (may be empty)
    GUID id{};
    bool hasId = false;
};

struct MemberSlot {
    std::string name;
    std::size_t offset = 0;
    std::size_t size = 0;
};

struct DataNode {
    std::shared_ptr<const Template> type;
    std::string name;
    GUID id{};
    bool hasId = false;
    std::vector<uint8_t> data;
    std::vector<MemberSlot> members;  // top-level members of the template
    std::vector<Child> children;
};

struct Document {
    TemplateSet templates;
    std::vector<std::unique_ptr<DataNode>> nodes;  // every data object, in file order
    std::vector<DataNode*> top;
    std::deque<std::string> strings;  // stable addresses for STRING members
    // The first object of each name, made once the file is read (names point into nodes).
    std::unordered_map<std::string_view, DataNode*> byName;

    // The first object of that name (any depth), or of that id; null when none.
    DataNode* FindByName(const std::string& name) const;
    DataNode* FindById(const GUID& id) const;
    // What a reference refers to: by name when it has one, else by id.
    DataNode* Resolve(const Child& reference) const;
};

// Reads templates (and only templates) into the set; DXFILE_OK or the failure. The last few
// texts of up to kMaxKeptTemplateText bytes are kept with what they made from the set given,
// so registering them again on that set parses nothing (templates are never changed once made).
inline constexpr std::size_t kMaxKeptTemplateText = 1u << 16;
HRESULT ParseTemplates(const uint8_t* data, std::size_t size, TemplateSet& templates);
HRESULT ParseTemplatesAnew(const uint8_t* data, std::size_t size, TemplateSet& templates);
// Reads a whole file with the registered templates (and the ones it declares) into out.
HRESULT ParseDocument(const TemplateSet& registered, const uint8_t* data, std::size_t size, Document& out);

}  // namespace vantor::platform::xfile

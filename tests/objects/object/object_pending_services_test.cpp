// The services of libraries still to come answer "nothing done"; the object CSG loop checks
// both numbers and leaves both objects' geometry and backups as they were.
#include "objects/object/object_pending_services.h"
#include "objects/object/object_commands.h"
#include "tests/objects/object/object_test_support.h"

namespace object_test {
namespace {

using vantor::objects::object::CsgOperation;
using vantor::objects::object::PerformObjectCsg;

TEST_F(ObjectTest, PendingServicesChangeNothing) {
    MakeObjectCube(1, 2);
    MakeObjectSphere(2, 2);
    ASSERT_TRUE(model::NewInstance(3, Record(2)));
    const std::vector<std::uint8_t> vertices = Record(1)->root->mesh->vertexData;
    const std::vector<std::uint8_t> backup = Record(1)->root->mesh->vertexBackup;
    EXPECT_FALSE(vantor::objects::object::AttachMeshEffect(Record(1)->root->mesh, 1));
    Record(1)->needsRebatch = 0;
    for (CsgOperation op :
         {CsgOperation::kUnion, CsgOperation::kDifference, CsgOperation::kClip, CsgOperation::kRemoveInside}) {
        EXPECT_TRUE(PerformObjectCsg(1, 2, op));
        EXPECT_EQ(Record(1)->root->mesh->vertexData, vertices);
        EXPECT_EQ(Record(1)->root->mesh->vertexBackup, backup) << "an operation that did nothing keeps the backup";
        EXPECT_EQ(Record(1)->needsRebatch, 1);
    }
    struct Case {
        int a, b, error;
    };
    for (Case c : {Case{0, 2, 7006}, Case{1, 22000001, 7006}, Case{9, 2, 7008}, Case{1, 9, 7008}, Case{3, 2, 0},
                   Case{1, 3, 0}}) {
        Error() = 0;
        Record(1)->needsRebatch = 0;
        EXPECT_FALSE(PerformObjectCsg(c.a, c.b, CsgOperation::kUnion)) << c.a << " " << c.b;
        EXPECT_EQ(Error(), c.error) << c.a << " " << c.b;
        EXPECT_EQ(Record(1)->needsRebatch, 0) << c.a << " " << c.b;
    }
}

}  // namespace
}  // namespace object_test

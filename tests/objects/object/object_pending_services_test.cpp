// The services of libraries still to come answer "nothing done".
#include "objects/object/object_pending_services.h"
#include "objects/object/object_commands.h"
#include "tests/objects/object/object_test_support.h"

namespace object_test {
namespace {

TEST_F(ObjectTest, PendingServicesChangeNothing) {
    MakeObjectCube(1, 2);
    EXPECT_FALSE(vantor::objects::object::AttachMeshEffect(Record(1)->root->mesh, 1));
}

}  // namespace
}  // namespace object_test

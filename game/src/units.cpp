// The unit factory: a row of the unit table and the 3D object that shows it, by team and type;
// the ground distance between rows; the terrain.
#include "engine/vantor.h"
#include "game/src/game_parts.h"
#include "game/src/game_state.h"

namespace vantor::game {
namespace {

struct Shape {
    int team;
    int type;
    enum { Model, Cube, Sphere } kind;
    const char* file;
    float size;
    bool coloured;
    int r, g, b;
    bool scaled;
    float sx, sy, sz;
    double maximumHealth;
};

constexpr Shape kShapes[] = {
    {0, kCamoTank, Shape::Model, "TANK1.x", 0, false, 0, 0, 0, false, 0, 0, 0, 10},
    {0, kKorrodTank, Shape::Model, "TANK1.x", 0, false, 0, 0, 0, true, 200, 100, 100, 70},
    {0, kOilRig, Shape::Cube, nullptr, 10, true, 0, 0, 25, false, 0, 0, 0, 20},
    {0, kMilitaryBase, Shape::Cube, nullptr, 20, true, 0, 0, 100, false, 0, 0, 0, 100},
    {1, kCamoTank, Shape::Model, "TANK5.x", 0, false, 0, 0, 0, true, 100, 100, 100, 10},
    {1, kKorrodTank, Shape::Model, "TANK5.x", 0, true, 250, 100, 0, true, 100, 100, 100, 30},
    {1, kSphere, Shape::Sphere, nullptr, 100, true, 50, 0, 0, true, 10, 10, 10, 30},
    {1, kMilitaryBase, Shape::Sphere, nullptr, 200, true, 0, 0, 200, true, 10, 10, 10, 30},
};

constexpr int kTownCentreImage = 1001;  // no other image of the game uses it
constexpr double kBuildingHealth = 300;

const Shape* ShapeOf(int team, int type) {
    for (const Shape& shape : kShapes) {
        if (shape.team == team && shape.type == type) return &shape;
    }
    return nullptr;
}

bool IsBuilding(int type) { return type == kHeadquarters || type == kTownCentre; }
bool IsModelType(int type) { return type == 34 || type == 36 || type == 54 || type == 56; }

void MakeShape(int row, const Shape& shape) {
    switch (shape.kind) {
        case Shape::Model: LoadObject(shape.file, row); break;
        case Shape::Cube: MakeObjectCube(row, shape.size); break;
        case Shape::Sphere: MakeObjectSphere(row, shape.size); break;
    }
    if (shape.coloured) ColorObject(row, MakeRgb(shape.r, shape.g, shape.b));
    if (shape.scaled) ScaleObject(row, shape.sx, shape.sy, shape.sz);
    Cell(row, kMaximumHealth) = shape.maximumHealth;
}

void MakeBuilding(int row, int type) {
    if (type == kHeadquarters) {
        LoadObject("MilitaryBase3DS.3DS", row);
        LoadImage("military base texture version21.jpg", 1000);
        ScaleObject(row, 1000, 1000, 1000);
        TextureObject(row, 1000);
        PositionObject(row, 0, 0, -50);
    } else {
        LoadObject("Reduced Town Center 3DS.3DS", row);
        LoadImage("TownCenterTextureVersion21.jpg", kTownCentreImage);
        ScaleObject(row, 1000, 1000, 1000);
        TextureObject(row, kTownCentreImage);
        PositionObject(row, 200, 0, 200);
    }
    Cell(row, kMaximumHealth) = kBuildingHealth;
    Cell(row, kHealth) = kBuildingHealth;
}

}  // namespace

int CreateUnit(int team, int type) {
    // A team and type with no shape would make no object yet count as a unit: make nothing.
    const Shape* shape = ShapeOf(team, type);
    if (!shape && !IsBuilding(type)) return 0;
    int row = 0;
    for (int n = kFirstUnit; n <= kLastUnit; ++n) {
        if (ObjectExist(n) == 0) {
            row = n;
            break;
        }
    }
    if (row == 0) return 0;
    // A row of a dead unit still holds its selection and orders: a new unit starts without
    // them, so it is neither selected nor under the orders of whoever held the row before.
    for (int column : {kTarget, kFireRequest, kSelected, kRunning, kOrder}) Cell(row, column) = 0;
    Cell(row, kType) = type;
    Cell(row, kTeam) = team;
    Cell(row, kModelFlag) = IsModelType(type) ? 1 : 0;
    if (shape) {
        MakeShape(row, *shape);
        Cell(row, kHealth) = Cell(row, kMaximumHealth);
        // The models face +z; turned once and fixed, they face the other way at angle 0.
        YRotateObject(row, 180);
        FixObjectPivot(row);
    }
    GameState& game = Game();
    if (team == game.playerTeam) {
        ++game.playerUnitsLeft;
        const int z = RandomInteger(100) - 50;
        const int x = RandomInteger(100) - 50;
        if (shape) PositionObject(row, float(x), 0, float(z));
    } else {
        ++game.enemyUnitsLeft;
        const int z = RandomInteger(250) + 50;
        const int x = RandomInteger(250) + 50;
        if (shape) PositionObject(row, float(x), 0, float(z));
    }
    if (IsBuilding(type)) MakeBuilding(row, type);
    Cell(row, kDestinationX) = ObjectPositionX(row);
    Cell(row, kDestinationZ) = ObjectPositionZ(row);
    Cell(row, kRange) = 100;
    return row;
}

namespace {
float GroundDistance(double x1, double z1, double x2, double z2) {
    const float dx = float(x1 - x2);
    const float dz = float(z1 - z2);
    return SquareRoot(dx * dx + dz * dz);
}
}  // namespace

int IsWithinRange(int rowA, int rowB, int range) {
    const float d = GroundDistance(Cell(rowA, kPositionX), Cell(rowA, kPositionZ), Cell(rowB, kPositionX),
                                   Cell(rowB, kPositionZ));
    return d < float(range) ? 1 : 0;
}

float DestinationDistance(int row) {
    return GroundDistance(Cell(row, kPositionX), Cell(row, kPositionZ), Cell(row, kDestinationX),
                          Cell(row, kDestinationZ));
}

void BuildTerrain() {
    LoadImage("ground.jpg", 10000);
    LoadImage("road.bmp", 3);
    CreateMatrix(1, 3000, 3000, 10, 10);
    SetRandomMatrixHeights(1, 3);
    PositionMatrix(1, -500, -10, -500);
    SetMatrixTexture(1, 10000, 1, 1);
}

}  // namespace vantor::game

/*
 * Tests ragdolls, which are bodies tied together by joints, from definition to settled pose. A
 * definition comes from MakePairDef or MakeHumanoidDef, RwpRagdollCreate makes a ragdoll from it,
 * and the creator's reference is then released. Where a starting pose matters it is set before the
 * ragdoll is added to the world and stepped. Joints are judged by JointAngles, which gives their
 * three angles, and by RwpJointQuery, whose two points must stay together.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/platform/physics/physics_scenes.h"

using namespace physics_scenes;

namespace {

constexpr float kDeg = 3.14159265f / 180.0f;

float Dot(const RwpV3d& a, const RwpV3d& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float Distance(const RwpV3d& a, const RwpV3d& b) {
    const RwpV3d d = {a.x - b.x, a.y - b.y, a.z - b.z};
    return std::sqrt(Dot(d, d));
}

// The joint's angles (twist, swing 1, swing 2) as the kit measures them for its limits and
// drives: the x-y-z angles of the first attachment frame seen from the second.
RwpV3d JointAngles(const RwpJoint* joint) {
    RwpMatrix a, b;
    RwpJointGetBodyFrame(joint, 0, &a);
    RwpJointGetBodyFrame(joint, 1, &b);
    // For orthonormal frames these projections are entries of the rotation between the two, so
    // equal frames give three zeros. A turn of t about x gives at·up = -sin t and at·at = cos t,
    // and so a twist of t. Rounding can push the sine of swing 1 just past 1, where asin would
    // return NaN, hence the clamp.
    return RwpV3d{std::atan2(-Dot(a.at, b.up), Dot(a.at, b.at)), std::asin(std::clamp(Dot(a.at, b.right), -1.0f, 1.0f)),
                  std::atan2(-Dot(a.up, b.right), Dot(a.right, b.right))};
}

// Two boxes joined at the point between them, along x.
RwRagdollDef* MakePairDef(uint32_t locked, uint32_t limited, RwpJointLimits limits) {
    RwRagdollDef* def = RwRagdollDefCreate();
    def->numBodies = 2;
    def->numJoints = 1;
    for (int i = 0; i < 2; ++i) {
        const RwpV3d half = {0.25f, 0.25f, 0.25f};
        RwpBoxInit(&def->volumes[i], &half);
        def->bodies[i].mass = 1.0f;
        // The moment of a solid cube, m (h² + h²) / 3 with h = 0.25: 0.0625 + 0.0625 = 0.125, and
        // a third of that is 0.0417.
        def->bodies[i].scalarInertia = 1.0f * 0.125f / 3.0f;
    }
    def->pairs[0][0] = 0;
    def->pairs[0][1] = 1;
    RwRagdollJointDef& j = def->joints[0];
    j.frames[0].position = RwpV3d{0.3f, 0, 0};
    j.frames[1].position = RwpV3d{-0.3f, 0, 0};
    j.locked = locked;
    j.limits1 = limited;
    j.group1 = limits;
    // Only the second id is written; the first keeps the value the definition was created with.
    // The ids passed to the mapping below name the same two bones, the second a child of the
    // first.
    def->boneIds[1] = 1;
    const uint32_t ids[2] = {0, 1};
    const int32_t parents[2] = {-1, 0};
    RwRagdollDefMapBodiesToBones(def, ids, parents, 2);
    return def;
}

}  // namespace

TEST(RwpRagdoll, JointHoldsItsLimits) {
    struct Case {
        const char* name;
        uint32_t locked, limited;
        // Angular limits are given as cosines: 0.866 is cos 30° and 0.766 is cos 40°, the angles
        // repeated in degrees in the last field. A value of 1 allows no angle.
        RwpJointLimits limits;
        RwpV3d torque;  // on the second body; the first gets the opposite
        int axis;       // the angle that must stop at the limit
        float limit;    // degrees
    } cases[] = {
        {"twist", rwpJOINTLINEAR | rwpJOINTSWING1 | rwpJOINTSWING2, rwpJOINTTWIST, {0, 0.866f, 1, 1}, {2, 0, 0}, 0, 30},
        {"swing",
         rwpJOINTLINEAR | rwpJOINTTWIST,
         rwpJOINTSWING1 | rwpJOINTSWING2,
         {0, 1, 0.766f, 0.766f},
         {0, 0, 2},
         2,
         40},
    };
    for (const Case& c : cases) {
        Universe u({0, 0, 0});
        RwRagdollDef* def = MakePairDef(c.locked, c.limited, c.limits);
        RwpRagdoll* ragdoll = RwpRagdollCreate(def);
        // The ragdoll holds its own reference to the definition, so the creator's can be dropped
        // at once.
        RwRagdollDefRelease(def);
        ASSERT_NE(ragdoll, nullptr);
        RwpWorldAddObject(u.world, ragdoll, -1, 1);
        float reached = 0;
        for (int step = 0; step < 180; ++step) {
            // A torque as two opposite forces a unit apart.
            for (int side = 0; side < 2; ++side) {
                RwpBody* body = ragdoll->bodies[side];
                const float sign = side ? 1.0f : -1.0f;
                const RwpV3d p = body->matrix->pos;
                // Two forces f at 0.5 on either side of the centre make a torque of 2 * 0.5 * f =
                // f and no net push. For twist, an arm along y with a force along z turns about x;
                // for swing, an arm along x with a force along y turns about z. They are applied
                // again in each pass because a force lasts one step.
                const RwpV3d arm = c.axis == 0 ? RwpV3d{0, 0.5f, 0} : RwpV3d{0.5f, 0, 0};
                const RwpV3d f = c.axis == 0 ? RwpV3d{0, 0, sign * c.torque.x} : RwpV3d{0, sign * c.torque.z, 0};
                const RwpV3d plus = {p.x + arm.x, p.y + arm.y, p.z + arm.z};
                const RwpV3d minus = {p.x - arm.x, p.y - arm.y, p.z - arm.z};
                const RwpV3d nf = {-f.x, -f.y, -f.z};
                RwpBodyAddForceAtPos(body, &f, &plus);
                RwpBodyAddForceAtPos(body, &nf, &minus);
            }
            u.Step(1);
            const RwpV3d angles = JointAngles(&ragdoll->joints[0]);
            const float angle = std::fabs(c.axis == 0 ? angles.x : c.axis == 1 ? angles.y : angles.z);
            // The largest angle over the whole run is kept, so a brief overshoot counts. With the
            // two bounds below, a 30° limit needs a peak between 27° and 33°: it must be reached
            // as well as held.
            reached = std::max(reached, angle);
            RwpV3d a, b;
            RwpJointQuery(&ragdoll->joints[0], &a, &b);
            ASSERT_LT(Distance(a, b), 0.01f) << c.name << ": the attachment points stay together";
        }
        EXPECT_LE(reached, (c.limit + 3) * kDeg) << c.name;
        EXPECT_GE(reached, (c.limit - 3) * kDeg) << c.name << ": pushed to its limit";
    }
}

TEST(RwpRagdoll, DrivesPullTheirMotionsToTheTarget) {
    struct Case {
        const char* name;
        uint32_t locked, driven;
        int triple;  // the drive's triple
        // Stiffness, damping and target, in that order. The triple picks the slot the values go
        // into: 1 for the twist cases and 2 for the swing cases.
        RwpAxisLimit drive;
        int axis;      // the angle to watch
        float target;  // radians
    } cases[] = {
        {"twist", rwpJOINTLINEAR | rwpJOINTSWING1 | rwpJOINTSWING2, rwpJOINTTWIST, 1, {20, 2, 0.5f}, 0, 0.5f},
        {"swing selected in the high byte",
         rwpJOINTLINEAR | rwpJOINTTWIST | rwpJOINTSWING2,
         rwpJOINTSWING1 << 8,
         2,
         {20, 2, 0.4f},
         1,
         0.4f},
        {"all rotations, refused while a rotation is locked",
         rwpJOINTLINEAR | rwpJOINTTWIST | rwpJOINTSWING2,
         rwpJOINTDRIVEALLROTATIONS,
         2,
         {20, 2, 0.4f},
         1,
         0.0f},
        {"no stiffness or damping",
         rwpJOINTLINEAR | rwpJOINTSWING1 | rwpJOINTSWING2,
         rwpJOINTTWIST,
         1,
         {0, 0, 0.5f},
         0,
         0.0f},
        {"a locked motion",
         rwpJOINTLINEAR | rwpJOINTTWIST | rwpJOINTSWING1 | rwpJOINTSWING2,
         rwpJOINTTWIST,
         1,
         {20, 2, 0.5f},
         0,
         0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Universe u({0, 0, 0});
        // No motion is limited, and the cosines of -1 stand for 180°, so only locks and the drive
        // act on the joint.
        RwRagdollDef* def = MakePairDef(c.locked, 0, RwpJointLimits{0, -1, -1, -1});
        def->joints[0].driven = c.driven;
        def->joints[0].drives[c.triple] = c.drive;
        RwpRagdoll* ragdoll = RwpRagdollCreate(def);
        RwRagdollDefRelease(def);
        ASSERT_NE(ragdoll, nullptr);
        RwpWorldAddObject(u.world, ragdoll, -1, 1);
        u.Step(300);
        const RwpV3d angles = JointAngles(&ragdoll->joints[0]);
        // The pair starts with its frames aligned and there is no gravity, so a drive that is
        // refused or has no strength leaves the angle at 0, the target given for those cases.
        EXPECT_NEAR(c.axis == 0 ? angles.x : angles.y, c.target, 0.02f);
        RwpV3d a, b;
        RwpJointQuery(&ragdoll->joints[0], &a, &b);
        EXPECT_LT(Distance(a, b), 0.01f);
    }
}

TEST(RwpRagdoll, SettlesOnTheGroundWithEveryJointWithinItsLimits) {
    Universe u;
    Mesh ground = FlatGround(10, 2, 5);
    AddLevel(u, ground);
    RwRagdollDef* def = MakeHumanoidDef();
    // One more node, a hand under the right forearm, that no body drives.
    uint32_t ids[12];
    int32_t parents[12];
    for (int i = 0; i < 11; ++i) {
        ids[i] = 100 + i;
        parents[i] = i ? 0 : -1;
    }
    ids[11] = 999;
    parents[11] = 7;
    // Nodes are matched to bodies by id. Node 11 has an id that no body carries, so its map entry
    // names the node it follows, its parent 7; node 7 has a body of its own and gets -1.
    RwRagdollDefMapBodiesToBones(def, ids, parents, 12);
    EXPECT_EQ(def->boneMap[11], 7);
    EXPECT_EQ(def->boneMap[7], -1);
    RwpRagdoll* ragdoll = RwpRagdollCreate(def);
    RwRagdollDefRelease(def);
    ASSERT_NE(ragdoll, nullptr);
    RwpMatrix hierarchy = Rotation({0, 0, 1}, 0.4f);  // falling sideways
    hierarchy.pos = RwpV3d{0, 2.0f, 0};
    std::vector<RwpMatrix> bones = HumanoidPose();
    // Must come before the matrices are handed over: the ragdoll writes its pose back through that
    // pointer, and growing the vector afterwards could move its storage.
    bones.push_back(Translation(1.0f, 0.6f, 0));
    RwpRagdollSetHierarchy(ragdoll, &hierarchy);
    RwpRagdollSetBoneMatrices(ragdoll, bones.data());
    RwpWorldAddObject(u.world, ragdoll, -1, 1);
    u.Step(300);

    for (int i = 0; i < ragdoll->numBodies; ++i) {
        const RwpBody* b = ragdoll->bodies[i];
        EXPECT_GT(b->matrix->pos.y, 0.03f) << "body " << i << " above the ground";
        EXPECT_LT(b->matrix->pos.y, 0.6f) << "body " << i << " lies down";
        EXPECT_LT(std::sqrt(Dot(b->linearVelocity, b->linearVelocity)), 0.1f) << "body " << i << " at rest";
    }
    const Humanoid h;
    for (int j = 0; j < ragdoll->numJoints; ++j) {
        RwpV3d a, b;
        ASSERT_TRUE(RwpJointQuery(&ragdoll->joints[j], &a, &b));
        EXPECT_LT(Distance(a, b), 0.02f) << "joint " << j;
        const RwpV3d angles = JointAngles(&ragdoll->joints[j]);
        // The limits are stored as cosines, so acos turns them back into angles. Five degrees are
        // allowed on top for what the solver leaves over under load.
        EXPECT_LE(std::fabs(angles.x), std::acos(h.twist) + 5 * kDeg) << "joint " << j << " twist";
        EXPECT_LE(std::fabs(angles.y), std::acos(h.swing) + 5 * kDeg) << "joint " << j << " swing";
        EXPECT_LE(std::fabs(angles.z), std::acos(h.swing) + 5 * kDeg) << "joint " << j << " swing";
    }
    // The pose went back into the bone matrices, relative to the hierarchy frame; the hand
    // kept its place on the forearm.
    const RwpV3d chest = ragdoll->bodies[1]->matrix->pos;
    const RwpV3d bone = bones[1].pos;
    // The hierarchy is turned about z only and has z = 0, so its at axis adds nothing to x or y
    // and bone.z is already the world z.
    const RwpV3d world = {hierarchy.pos.x + bone.x * hierarchy.right.x + bone.y * hierarchy.up.x,
                          hierarchy.pos.y + bone.x * hierarchy.right.y + bone.y * hierarchy.up.y, bone.z};
    EXPECT_LT(Distance(world, chest), 1e-4f);
    // The hand has no body, so it can keep its distance of 0.15 only if it is carried along with
    // the forearm's matrix.
    EXPECT_NEAR(Distance(bones[11].pos, bones[7].pos), 0.15f, 1e-4f);
}

TEST(RwpRagdoll, MaskDecidesWhichOfItsBodiesCollide) {
    for (bool masked : {false, true}) {
        Universe u({0, 0, 0});
        RwRagdollDef* def = MakePairDef(0, 0, {});
        def->numJoints = 0;
        // Bit a * 11 + b stands for the pair of bodies a and b, so the pair (0, 1) is bit 1 of the
        // first word. A set bit means that the two do not collide.
        def->mask->words[0] = masked ? 1u << (0 * 11 + 1) : 0u;
        RwpRagdoll* ragdoll = RwpRagdollCreate(def);
        RwRagdollDefRelease(def);
        ASSERT_NE(ragdoll, nullptr);
        // Centres 0.3 apart make boxes 0.5 wide overlap by 0.2. The joint was removed above, so
        // only contacts can move them: ignored, they stay at 0.3; resolved, they part to about
        // 0.5.
        std::vector<RwpMatrix> bones = {Translation(0, 0, 0), Translation(0.3f, 0, 0)};
        RwpRagdollSetBoneMatrices(ragdoll, bones.data());
        RwpWorldAddObject(u.world, ragdoll, -1, 1);
        u.Step(30);
        const float gap = Distance(ragdoll->bodies[0]->matrix->pos, ragdoll->bodies[1]->matrix->pos);
        if (masked)
            EXPECT_NEAR(gap, 0.3f, 1e-4f) << "masked pair passes through";
        else
            EXPECT_GT(gap, 0.45f) << "pushed apart";
    }
}

TEST(RwpRagdoll, RefusesUnusableDefinitions) {
    RwRagdollDef* def = MakeHumanoidDef();
    def->pairs[3][1] = 11;  // no such body
    EXPECT_EQ(RwpRagdollCreate(def), nullptr);
    // The pair is made valid again so that the next refusal can come only from the negative mass.
    def->pairs[3][1] = 7;
    def->bodies[4].mass = -1.0f;
    EXPECT_EQ(RwpRagdollCreate(def), nullptr);
    EXPECT_EQ(def->refCount, 1) << "a refused definition keeps only its creator's reference";
    // Releasing returns the count that is left, and the definition is then freed by a call of its
    // own.
    EXPECT_EQ(RwRagdollDefRelease(def), 0);
    RwRagdollDefFree(def);
}

TEST(RwpRagdoll, ContactLinksNameTheCarThatHitIt) {
    Universe u;
    Mesh ground = FlatGround(40, 2, 8);
    AddLevel(u, ground);
    RwpRagdoll* ragdoll = RwpRagdollCreate(MakeHumanoidDef());
    // The definition was made in the call above and is reached through the ragdoll to drop the
    // creator's reference.
    RwRagdollDefRelease(ragdoll->def);
    RwpMatrix hierarchy = Translation(0, 1.2f, 6);  // standing in the road
    std::vector<RwpMatrix> bones = HumanoidPose();
    RwpRagdollSetHierarchy(ragdoll, &hierarchy);
    RwpRagdollSetBoneMatrices(ragdoll, bones.data());
    RwpWorldAddObject(u.world, ragdoll, -1, 1);
    RwpCar* car = AddCar(u, 0, 1.0f, 3.0f);  // its front a unit short of the ragdoll
    car->throttle = 1.0f;
    bool hitByCar = false;
    for (int step = 0; step < 240 && !hitByCar; ++step) {
        u.Step(1);
        // Links are read after each single step and the loop ends at the first hit, so the contact
        // is seen even if it does not last. Entries with the id 0xFFFF are passed over before
        // their body and partner are read.
        for (const RwpContactLink& link : ragdoll->links) {
            if (link.id == 0xFFFF) continue;
            EXPECT_LT(link.body, ragdoll->numBodies);
            hitByCar = hitByCar || link.partner == car->body;
        }
    }
    EXPECT_TRUE(hitByCar) << "a link whose partner is the car's body";
}

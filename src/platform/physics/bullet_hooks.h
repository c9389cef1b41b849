#pragma once
// Bullet keeps a few settings for the whole process: how two objects'
// friction and restitution combine, which children of two compounds may
// meet, how long a body rests before it sleeps. The scenes need their own;
// every scene holds one of these, the first installs them and the last to go
// puts back what it found, so that whatever else in the process uses Bullet
// sees it as it left it. Made and ended on the main thread, as scenes are.
namespace zolt::platform::physics {

class BulletHooks {
public:
    BulletHooks();
    ~BulletHooks();
    BulletHooks(const BulletHooks&) = delete;
    BulletHooks& operator=(const BulletHooks&) = delete;
};

}  // namespace zolt::platform::physics

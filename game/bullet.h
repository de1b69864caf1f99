#ifndef QUARRYCLASH_BULLET_H
#define QUARRYCLASH_BULLET_H

// A shot. It always travels 2 pixels per step, whatever its size.
class bullet {
public:
    bullet() : active(false), x(0), y(0), size(0) {}

    int getX() const { return x; }
    void setX(int value) { x = value; }
    int getY() const { return y; }
    void setY(int value) { y = value; }
    bool getActive() const { return active; }
    void setActive(bool value) { active = value; }
    int getSize() const { return size; }
    void setSize(int value) { size = value; }
    void incX() { x += 2; }
    void decX() { x -= 2; }

private:
    bool active;
    int x;
    int y;
    int spare;  // never read or written
    int size;   // circle radius; the hit box is 2 * size square
};

#endif

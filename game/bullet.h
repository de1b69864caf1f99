#ifndef QUARRYCLASH_BULLET_H
#define QUARRYCLASH_BULLET_H

// A shot. incX and decX move it by a fixed 2, never by its size, and have no
// bound of their own: the battle's edge tests retire shots, and they rely on
// that even step.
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
    int spare;  // unused, and left out of the constructor
    int size;   // drawn radius; the 2 * size hit box hangs right and down from (x, y)
};

#endif

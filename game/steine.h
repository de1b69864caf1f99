#ifndef QUARRYCLASH_STEINE_H
#define QUARRYCLASH_STEINE_H

// A falling block. Which screen axis height and width serve differs between
// the outline, the bottom test and the hit box; the battle says which.
class steine {
public:
    steine() : active(false), x(0), y(0), height(0), width(0), spare(0), color(0), speed(0) {}

    int getX() const { return x; }
    void setX(int value) { x = value; }
    int getY() const { return y; }
    void setY(int value) { y = value; }
    int getHeight() const { return height; }
    void setHeight(int value) { height = value; }
    int getWidth() const { return width; }
    void setWidth(int value) { width = value; }
    unsigned int getColor() const { return color; }  // no setter: always 0, black
    bool getActive() const { return active; }
    void setActive(bool value) { active = value; }
    void setSpeed(int value) { speed = value; }
    void incY() { y += speed; }

private:
    bool active;
    int x;
    int y;  // negative while the block is still above the screen
    int height;
    int width;
    int spare;
    unsigned int color;
    int speed;
};

#endif

#ifndef QUARRYCLASH_STEINE_H
#define QUARRYCLASH_STEINE_H

// A falling block. Mind height and width: the outline and the bottom test
// take height across and width down, the hit box takes them crosswise, so
// only a square block is hit exactly where it is drawn.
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
    unsigned int getColor() const { return color; }  // nothing sets it: 0, black in RGB565
    bool getActive() const { return active; }
    void setActive(bool value) { active = value; }
    void setSpeed(int value) { speed = value; }
    void incY() { y += speed; }

private:
    bool active;
    int x;
    int y;  // a respawn puts it up to 99 above the top; drawn once it reaches 0
    int height;
    int width;
    int spare;
    unsigned int color;
    int speed;
};

#endif

#pragma once

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <vector>

// The sales funnel's three-dimensional scene and its small renderer: stacked
// solids of revolution (lathe meshes about the vertical Y axis), a camera
// that orbits its target at the origin, two point lights, texts on the
// screen, at world points and at fractions of the view. The renderer turns
// the meshes into the camera's view, projects them with the focal length,
// shades each face from the lights and its material and paints the faces
// back to front with QPainter; the window, the saved picture and the tests
// all draw through it.
namespace funnel {

struct Vec3 {
    double x = 0, y = 0, z = 0;
};

struct Material {
    QColor ambient{64, 64, 64};
    QColor diffuse{204, 204, 204};
    QColor specular{0, 0, 0};
    double shininess = 0;
};

// A solid of revolution: profile nodes (x = radius, y = height) in the XY
// plane, revolved about the Y axis in `slices` steps.
struct Revolution {
    QString name;
    std::vector<QPointF> nodes;
    int slices = 128;
    Material material;
    std::vector<Vec3> vertices() const;   // node-major: slices vertices per node
};

struct SceneText {
    enum class Place { Screen, World, Fraction };
    Place place = Place::Screen;
    QPointF at;              // pixels (Screen) or fractions of the view (Fraction)
    Vec3 world;              // World
    QString text;
    QColor color = Qt::white;
    bool bold = false;
    int pixelHeight = 11;
};

struct Light {
    Vec3 position;
    QColor ambient;
};

struct Camera {
    double distance = 4;     // from the target at the origin
    double turn = 0;         // degrees about Y; 0 looks from +X
    double pitch = 0;        // degrees above the horizon
    double focalLength = 50;
    Vec3 position() const;
    // Orbits the target (pitch up, turn around the vertical).
    void moveAroundTarget(double pitchDeg, double turnDeg);
};

class Scene {
public:
    Scene();
    void clear();            // deletes every solid and text
    std::vector<Revolution> solids;
    std::vector<SceneText> texts;
    std::vector<Light> lights;
    Camera camera;

    // Where a world point lands in a view of `size`; false behind the camera.
    bool project(const Vec3& p, const QSize& size, QPointF* out) const;
    // The camera as a view of `size` shows the scene: stepped back from the
    // target as far as the whole funnel needs to fit that view.
    Camera viewCamera(const QSize& size) const;
    QImage render(const QSize& size, const QColor& background) const;
};

// The front material of a stage by the last digit of its number.
Material materialForStage(int stage);
// The scale of the funnel: 3.5 / (sum of the entries + 0.1 per entry), a
// total of 0 counting as 1.
double funnelStepSize(const std::vector<double>& entries);
// Builds the funnel of `values` (the bottom stage first) under `title`.
void buildFunnel(Scene& scene, const std::vector<double>& values, double scale, const QString& title);
// A stage's label: the number in the general format ("12", "2.5").
QString stageLabel(double value);

} // namespace funnel

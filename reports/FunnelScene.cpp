/*
 * Draws a funnel chart as a small 3D scene in plain QPainter, without a graphics library for depth
 * or lighting. buildFunnel turns the stage values, scaled by a factor such as the one from
 * funnelStepSize, into stacked solids of revolution and texts. Scene::render then fits the camera,
 * shades and projects the faces, sorts them by depth and paints the texts on top. Scene::project
 * goes through the same fitted camera, so a point lands where render puts it in an image of that
 * size.
 */
#include "reports/FunnelScene.h"

#include <QFont>
#include <QPainter>
#include <QPolygonF>
#include <algorithm>
#include <cmath>

namespace funnel {

namespace {

constexpr double kFunPi = 3.14159265358979323846;
// Points nearer to the eye than this are not projected, which also keeps the division by depth
// away from zero and negative values.
constexpr double kFunNear = 0.05;
constexpr double kFunMargin = 4;    // pixels kept free around the funnel
constexpr double kFunTitle = 24;    // and above it, for the title line

Vec3 funSub(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 funCross(const Vec3& a, const Vec3& b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double funDot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// A vector of almost no length gives the zero vector. Callers detect that by a squared length
// below 0.5, since the result is otherwise of length 1.
Vec3 funNorm(const Vec3& a)
{
    const double l = std::sqrt(funDot(a, a));
    return l > 1e-12 ? Vec3{a.x / l, a.y / l, a.z / l} : Vec3{0, 0, 0};
}

// The camera's frame: eye, forward, right and up unit vectors.
struct FunFrame {
    Vec3 eye, fwd, right, up;
};

FunFrame funFrame(const Camera& c)
{
    FunFrame f;
    f.eye = c.position();
    // The camera looks at the origin, so the reversed eye position is the viewing direction.
    f.fwd = funNorm(Vec3{-f.eye.x, -f.eye.y, -f.eye.z});
    Vec3 worldUp{0, 1, 0};
    f.right = funNorm(funCross(f.fwd, worldUp));
    // Looking straight up or down makes the cross product vanish, and a fixed axis takes its
    // place.
    if (funDot(f.right, f.right) < 0.5)
        f.right = Vec3{0, 0, 1};
    f.up = funCross(f.right, f.fwd);
    return f;
}

// Pixels per unit at distance 1: a focal length of 50 shows a little more
// than the funnel's height at the camera's starting distance.
double funScale(const Camera& c, const QSize& size) { return c.focalLength / 50.0 * std::min(size.width(), size.height()) * 0.8; }

// Where a world point lands in a view of `size` seen from frame `f`.
bool funProject(const FunFrame& f, const Camera& c, const QSize& size, const Vec3& p, QPointF* out)
{
    const Vec3 d = funSub(p, f.eye);
    const double z = funDot(d, f.fwd);
    if (z < kFunNear)
        return false;
    const double k = funScale(c, size) / z;
    *out = QPointF(size.width() / 2.0 + funDot(d, f.right) * k, size.height() / 2.0 - funDot(d, f.up) * k);
    return true;
}

double funChannel(double v) { return std::clamp(v, 0.0, 1.0); }

} // namespace

// Vertices come node by node with slices points each, so point s of node k is at k * slices + s;
// render indexes them that way. A node on the axis gives slices coinciding points.
std::vector<Vec3> Revolution::vertices() const
{
    std::vector<Vec3> out;
    out.reserve(nodes.size() * size_t(slices));
    for (const QPointF& n : nodes) {
        for (int s = 0; s < slices; ++s) {
            const double a = 2 * kFunPi * s / slices;
            out.push_back(Vec3{n.x() * std::cos(a), n.y(), -n.x() * std::sin(a)});
        }
    }
    return out;
}

// Angles are in degrees around the origin: pitch 0 and turn 0 put the eye at (distance, 0, 0), and
// a growing pitch raises it.
Vec3 Camera::position() const
{
    const double p = pitch * kFunPi / 180, t = turn * kFunPi / 180;
    return Vec3{distance * std::cos(p) * std::cos(t), distance * std::sin(p), -distance * std::cos(p) * std::sin(t)};
}

void Camera::moveAroundTarget(double pitchDeg, double turnDeg)
{
    // Stopping short of 90 degrees keeps the view off the vertical, where the right vector is
    // undefined.
    pitch = std::clamp(pitch + pitchDeg, -89.9, 89.9);
    turn = std::fmod(turn + turnDeg, 360.0);
}

Scene::Scene()
{
    lights.push_back(Light{Vec3{50, 50, 50}, QColor::fromRgbF(0.439f, 0.859f, 0.859f)});
    lights.push_back(Light{Vec3{0, -2, 0}, QColor::fromRgbF(0.329f, 0.329f, 0.329f)});
}

// Lights and camera survive, so a rebuilt funnel is seen from the angle the user chose.
void Scene::clear()
{
    solids.clear();
    texts.clear();
}

bool Scene::project(const Vec3& p, const QSize& size, QPointF* out) const
{
    const Camera view = viewCamera(size);
    return funProject(funFrame(view), view, size, p, out);
}

Camera Scene::viewCamera(const QSize& size) const
{
    // Step the camera back until every point of the solids lands inside the
    // view at the starting focal length, clear of the title line; the user's
    // focal length then zooms that view.
    Camera fit = camera;
    // Fitting uses a fixed focal length; with the user's own, zooming in would be undone by
    // stepping back. The scene's camera itself is not changed.
    fit.focalLength = 50;
    std::vector<Vec3> points;
    for (const Revolution& solid : solids) {
        const std::vector<Vec3> v = solid.vertices();
        points.insert(points.end(), v.begin(), v.end());
    }
    // In a 400 by 300 view the points must fall within x 4 to 396 and y 28 to 296.
    const QRectF inside = QRectF(QPointF(0, 0), QSizeF(size)).adjusted(kFunMargin, kFunMargin + kFunTitle, -kFunMargin, -kFunMargin);
    // The limit ends the search when no distance fits; by then the camera is about 300 times as
    // far away. Without solids the first test passes and the distance stays.
    for (int step = 0; step < 60; ++step) {
        const FunFrame f = funFrame(fit);
        const bool fits = std::all_of(points.begin(), points.end(), [&](const Vec3& p) {
            QPointF at;
            return funProject(f, fit, size, p, &at) && inside.contains(at);
        });
        if (fits)
            break;
        fit.distance *= 1.1;
    }
    fit.focalLength = camera.focalLength;
    return fit;
}

QImage Scene::render(const QSize& size, const QColor& background) const
{
    // At least one pixel each way, as a painter cannot work on an empty image.
    QImage img(size.expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    img.fill(background);
    QPainter painter(&img);
    painter.setRenderHint(QPainter::Antialiasing);
    const Camera view = viewCamera(img.size());
    const FunFrame f = funFrame(view);

    struct Face {
        // Distance of the face's middle along the viewing direction, used as the sorting key.
        double depth;
        QPolygonF poly;
        QColor color;
    };
    std::vector<Face> faces;
    for (const Revolution& solid : solids) {
        const std::vector<Vec3> v = solid.vertices();
        const int n = solid.slices;
        // The axis point at the mean height of the nodes, from which outward is judged.
        Vec3 centre{0, 0, 0};
        for (const QPointF& node : solid.nodes)
            centre.y += node.y() / double(solid.nodes.size());
        for (size_t seg = 0; seg + 1 < solid.nodes.size(); ++seg) {
            for (int s = 0; s < n; ++s) {
                const Vec3 q[4] = {v[seg * n + s], v[seg * n + (s + 1) % n], v[(seg + 1) * n + (s + 1) % n], v[(seg + 1) * n + s]};
                Vec3 normal = funNorm(funCross(funSub(q[1], q[0]), funSub(q[3], q[0])));
                // Where the first node lies on the axis, q[0] and q[1] coincide and the first
                // product is zero, so the other triangle of the quad is used. If that is flat too,
                // the normal stays zero and the face is skipped below.
                if (funDot(normal, normal) < 0.5)
                    normal = funNorm(funCross(funSub(q[2], q[1]), funSub(q[3], q[1])));
                Vec3 mid{(q[0].x + q[1].x + q[2].x + q[3].x) / 4, (q[0].y + q[1].y + q[2].y + q[3].y) / 4,
                         (q[0].z + q[1].z + q[2].z + q[3].z) / 4};
                // Outward: away from the solid's axis centre.
                if (funDot(normal, funSub(mid, centre)) < 0)
                    normal = Vec3{-normal.x, -normal.y, -normal.z};
                const Vec3 toEye = funSub(f.eye, mid);
                // This test needs the normal already turned outward, or visible faces would be
                // dropped.
                if (funDot(normal, toEye) <= 0)
                    continue;   // facing away
                QPolygonF poly;
                bool visible = true;
                for (const Vec3& p : q) {
                    QPointF pt;
                    // A face with a single corner too near is left out whole; nothing is clipped.
                    if (!funProject(f, view, img.size(), p, &pt)) {
                        visible = false;
                        break;
                    }
                    poly << pt;
                }
                if (!visible)
                    continue;
                const Material& m = solid.material;
                double r = 0, g = 0, b = 0;
                // Inside this loop the name now means the direction to the eye and hides the
                // fitted camera, which is why the projection comes first.
                const Vec3 view = funNorm(toEye);
                for (const Light& light : lights) {
                    // The light's colour affects only the ambient part; the diffuse and specular
                    // parts depend on its position alone.
                    r += m.ambient.redF() * light.ambient.redF();
                    g += m.ambient.greenF() * light.ambient.greenF();
                    b += m.ambient.blueF() * light.ambient.blueF();
                    const Vec3 l = funNorm(funSub(light.position, mid));
                    const double diff = std::max(0.0, funDot(normal, l));
                    r += m.diffuse.redF() * diff;
                    g += m.diffuse.greenF() * diff;
                    b += m.diffuse.blueF() * diff;
                    if (diff > 0 && m.specular != Qt::black) {
                        // The highlight peaks where the normal points halfway between the light
                        // and the eye.
                        const Vec3 h = funNorm(Vec3{l.x + view.x, l.y + view.y, l.z + view.z});
                        const double spec = std::pow(std::max(0.0, funDot(normal, h)), std::max(1.0, m.shininess));
                        r += m.specular.redF() * spec * 0.3;
                        g += m.specular.greenF() * spec * 0.3;
                        b += m.specular.blueF() * spec * 0.3;
                    }
                }
                // Channels are clamped because the sums can exceed 1: stage colour 0 facing a
                // light has blue 0.25 * (0.859 + 0.329) + 1, about 1.3.
                faces.push_back(Face{funDot(funSub(mid, f.eye), f.fwd), poly,
                                     QColor::fromRgbF(float(funChannel(r)), float(funChannel(g)), float(funChannel(b)))});
            }
        }
    }
    // There is no depth buffer, so the farthest faces are painted first and nearer ones cover
    // them.
    std::sort(faces.begin(), faces.end(), [](const Face& a, const Face& b) { return a.depth > b.depth; });
    for (const Face& face : faces) {
        // An outline in the face's own colour closes the thin seams that antialiasing leaves
        // between neighbours.
        painter.setPen(QPen(face.color, 0.8));
        painter.setBrush(face.color);
        painter.drawPolygon(face.poly);
    }
    for (const SceneText& t : texts) {
        QFont font(QStringLiteral("Verdana"));
        font.setPixelSize(t.pixelHeight);
        font.setBold(t.bold);
        painter.setFont(font);
        painter.setPen(t.color);
        QPointF at = t.at;
        // Fractions scale with the image and world points follow the camera; other positions are
        // already pixels. A world text whose point cannot be projected is left out.
        if (t.place == SceneText::Place::Fraction)
            at = QPointF(t.at.x() * img.width(), t.at.y() * img.height());
        else if (t.place == SceneText::Place::World && !funProject(f, view, img.size(), t.world, &at))
            continue;
        // drawText places the baseline, so the shift makes the position roughly the top of the
        // text. The title at y 10 with height 13 ends at 23, within the strip viewCamera keeps
        // free.
        painter.drawText(at + QPointF(0, t.pixelHeight), t.text);
    }
    return img;
}

Material materialForStage(int stage)
{
    auto c = [](double r, double g, double b, double a = 1) { return QColor::fromRgbF(float(r), float(g), float(b), float(a)); };
    const QColor grey = c(0.25, 0.25, 0.25);
    Material m;
    m.ambient = grey;
    // Colours repeat every ten stages: stage 11 looks like stage 1, and stage 10 takes case 0.
    // What a case does not set keeps the Material default, apart from the grey ambient.
    switch (std::abs(stage) % 10) {
    case 0: m.diffuse = c(0.298, 0.298, 1); break;
    case 1: m.diffuse = c(0.506, 0.773, 0.063); break;
    case 2:
        m.ambient = c(0, 0, 0, 0);
        m.diffuse = c(1, 0.663, 0.251);
        m.specular = c(1, 0.525, 0);
        m.shininess = 1;
        break;
    case 3: m.diffuse = c(1, 0, 0); m.specular = c(0, 0, 0); break;
    case 4: m.diffuse = c(0.298, 0.298, 1); break;
    case 5: m.ambient = c(0.553, 0.443, 0.557); m.diffuse = c(0.25, 0, 0.5); break;
    case 6: m.diffuse = c(0.7529, 0.7529, 0.7529); break;
    case 7: m.diffuse = c(1, 0.663, 0.251); m.specular = c(1, 0.525, 0); break;
    case 8: m.diffuse = c(0, 1, 1); break;
    default: m.diffuse = c(1, 0, 1); break;
    }
    return m;
}

// Scales the stages to a total height of just under 3.5 for positive values. Entries 5, 3 and 2
// give 3.5 / (10 + 0.3), about 0.34; an empty list gives 3.5.
double funnelStepSize(const std::vector<double>& entries)
{
    double total = 0.1 * double(entries.size());
    for (double v : entries)
        total += v;
    if (total == 0)
        total = 1;
    return 3.5 / total;
}

// Fifteen significant digits hide binary rounding, so 0.1 + 0.2 is shown as 0.3, and no trailing
// zeros appear.
QString stageLabel(double value) { return QString::number(value, 'g', 15); }

void buildFunnel(Scene& scene, const std::vector<double>& values, double s, const QString& title)
{
    scene.clear();
    SceneText head;
    head.place = SceneText::Place::Screen;
    head.at = QPointF(5, 10);
    head.text = title;
    head.color = Qt::black;
    head.bold = true;
    head.pixelHeight = 13;
    scene.texts.push_back(head);
    double bottom = 0, radius = 0;
    for (size_t i = 0; i < values.size(); ++i) {
        const double a = values[i] * s;
        Revolution solid;
        solid.name = QStringLiteral("GLRevolutionSolid%1").arg(i);
        // Nodes run from top to bottom and both ends lie on the axis, which closes the solid with
        // a lid and a floor.
        if (i == 0)
            solid.nodes = {QPointF(0, a - 2), QPointF(a, a - 2), QPointF(0.6 * a, -2), QPointF(0, -2)};
        else
            solid.nodes = {QPointF(0, bottom + a), QPointF(a, bottom + a), QPointF(radius, bottom + 0.05), QPointF(0, bottom + 0.05)};
        const int stage = int(i) + 1;
        solid.material = materialForStage(stage);
        const QString label = stageLabel(values[i]);
        const double middle = (solid.nodes.front().y() + solid.nodes.back().y()) / 2;
        scene.solids.push_back(solid);
        SceneText value;
        value.place = SceneText::Place::World;
        value.world = Vec3{0, middle, 0};
        value.text = label;
        scene.texts.push_back(value);
        SceneText note;
        note.place = SceneText::Place::Fraction;
        // The note keeps its place when the camera turns. A middle of -1.5 gives 0.5 + 0.25, three
        // quarters down the image, so lower stages have lower notes.
        note.at = QPointF(0.01, 0.5 - middle / 6);
        note.text = QStringLiteral("Пояснение для точки ") + label;
        note.color = QColor::fromRgbF(0.004f, 0.016f, 0.537f);
        scene.texts.push_back(note);
        // The next solid starts from this one's top height and takes this radius for its lower
        // edge.
        bottom = i == 0 ? a - 2 : bottom + a;
        radius = a;
    }
}

} // namespace funnel

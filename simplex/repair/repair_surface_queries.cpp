/*
 * Lazily builds and caches the AABB trees that the repairer's geometric queries read, and answers
 * those queries. Each tree sits in an optional slot keyed by output component id; the slot must
 * already exist, because `at` is used. Input trees are built once and never reset here, while an
 * output tree is dropped by surface_changed and rebuilt on its next use. The crossing checks work
 * in two steps: split_makes_crossing and swap_makes_crossing describe the triangles an edit would
 * create and the ones it would replace, then pass them to edit_makes_crossing.
 * clear_of_input_lines and line_split_point both walk the input line between the input edges found
 * by input_line_part.
 */
#include <simplex/repair/repair_brep_surfaces.hpp>

#include <algorithm>
#include <cmath>

#include <absl/container/inlined_vector.h>

#include <openorvane/basic/exception.hpp>
#include <openorvane/geometry/bounding_box.hpp>
#include <openorvane/geometry/distance.hpp>
#include <openorvane/geometry/intersection.hpp>
#include <openorvane/geometry/predicates.hpp>
#include <openorvane/geometry/projection.hpp>
#include <openorvane/inspector/contact_predicates.hpp>
#include <openorvane/mesh/edged_curve.hpp>
#include <openorvane/mesh/edged_curve_aabb.hpp>
#include <openorvane/mesh/surface_aabb.hpp>
#include <openorvane/mesh/triangulated_surface.hpp>
#include <openorvane/model/brep.hpp>
#include <openorvane/model/line.hpp>
#include <openorvane/model/model_component_mesh_edges.hpp>
#include <openorvane/model/surface.hpp>

#include <common/modifier/brep_geometric_modifier.hpp>
#include <common/modifier/brep_geometric_modifier_previews.hpp>

#include <simplex/remeshing_data.hpp>
#include <simplex/repair/repair_geometry.hpp>

// The cached trees of the repairer and the geometric queries that read them.

namespace
{
    using namespace orvane;

    // The dynamic_cast to a reference throws std::bad_cast when the surface's mesh is not a
    // TriangulatedSurface, so every caller needs triangulated surfaces.
    const TriangulatedSurface< 3 >& triangulated( const Surface< 3 >& surface )
    {
        return dynamic_cast< const TriangulatedSurface< 3 >& >( surface.mesh() );
    }

    /// Whether the triangle faces against the direction: the exact sign of
    /// direction . ((b - a) x (c - a)) is negative. A triangle without
    /// normal faces nowhere.
    bool faces_against(
        const TriangulatedSurface< 3 >& mesh, index_t triangle, const Vector< 3 >& direction )
    {
        // polygon_normal gives nothing for a degenerate triangle, so such a triangle is never
        // reported as inverted.
        if( !mesh.polygon_normal( triangle ) )
        {
            return false;
        }
        const auto corners = mesh.triangle( triangle );
        const auto& points = corners.vertices();
        // The fourth corner is a + direction, so the volume sign follows direction . ((b - a) x (c
        // - a)); e.g. a=(0,0,0), b=(1,0,0), c=(0,1,0) give (0,0,1), so direction (0,0,-1) yields
        // -1 and the triangle faces against it.
        return tetrahedron_volume_sign(
                   Tetrahedron{ points[0], points[1], points[2], points[0] + direction } )
               == SIDE::negative;
    }
} // namespace

namespace orvane::internal
{
    const Surface< 3 >& RepairBRepSurfaces::input_surface_of(
        const Surface< 3 >& output_surface ) const
    {
        // Output components are mapped to their input components through the remeshing data.
        return input_.surface( input_component_id( data_, output_surface.component_id() ) );
    }

    const AABBTree< 3 >& RepairBRepSurfaces::input_surface_tree(
        const Surface< 3 >& output_surface )
    {
        // at throws std::out_of_range for a surface that got no slot at construction; only an
        // empty slot triggers a build.
        auto& tree = input_surface_trees_.at( output_surface.id() );
        if( !tree )
        {
            tree.emplace( create_aabb_tree( input_surface_of( output_surface ).mesh() ) );
        }
        return *tree;
    }

    const AABBTree< 3 >& RepairBRepSurfaces::input_line_tree( const Line< 3 >& output_line )
    {
        // Same lazy build as for surfaces, over the input line's edges.
        auto& tree = input_line_trees_.at( output_line.id() );
        if( !tree )
        {
            const auto& input_line =
                input_.line( input_component_id( data_, output_line.component_id() ) );
            tree.emplace( create_aabb_tree( input_line.mesh() ) );
        }
        return *tree;
    }

    const AABBTree< 3 >& RepairBRepSurfaces::output_surface_tree(
        const Surface< 3 >& output_surface )
    {
        // The slot is emptied by surface_changed after each edit of the surface, so the tree is
        // rebuilt from the current mesh here.
        auto& tree = output_surface_trees_.at( output_surface.id() );
        if( !tree )
        {
            tree.emplace( create_aabb_tree( output_surface.mesh() ) );
        }
        return *tree;
    }

    void RepairBRepSurfaces::surface_changed( const uuid& output_surface )
    {
        // Resetting only empties the optional; the key stays, so the next output_surface_tree call
        // still finds its slot.
        output_surface_trees_.at( output_surface ).reset();
        const auto input_id = input_component_id(
            data_, output_.surface( output_surface ).component_id() );
        // operator[] inserts the flag if the input id is absent, unlike the at lookups used for
        // the trees.
        surfaces_to_check_[input_id] = true;
    }

    const std::vector< uuid >& RepairBRepSurfaces::candidate_surfaces(
        const uuid& input_surface ) const
    {
        // at throws std::out_of_range for an id that is not an input surface known at
        // construction.
        return candidate_surfaces_.at( input_surface );
    }

    RepairSide RepairBRepSurfaces::make_side(
        const Surface< 3 >& output_surface, std::vector< PolygonEdge > edges )
    {
        // Both meshes go through triangulated, so this throws as well when either the output or
        // the input surface is not triangulated.
        return { output_surface, triangulated( output_surface ),
            triangulated( input_surface_of( output_surface ) ), std::move( edges ) };
    }

    bool RepairBRepSurfaces::is_triangle_active(
        const Surface< 3 >& output_surface, index_t triangle )
    {
        // Activity is asked of the modifier rather than the mesh, so triangles its edits have
        // retired count as not live.
        return modifier_.surface_modifier( output_surface ).is_polygon_active( triangle );
    }

    std::pair< Point< 3 >, index_t > RepairBRepSurfaces::closest_input_point(
        const RepairSide& side, const PolygonEdge& edge )
    {
        // The edge's barycentre is the query point; closest_element_box returns (distance,
        // triangle), with NO_ID as the triangle when the tree finds nothing.
        const auto barycenter = side.mesh.edge_barycenter( edge );
        const auto [distance, triangle] = detail::closest_element_box(
            input_surface_tree( side.surface ), barycenter,
            DistanceToTriangle< 3 >{ side.input_mesh } );
        if( triangle == NO_ID )
        {
            throw OpenOrvaneException{ "[RepairBRepSurfaces::closest_input_point] "
                                       "The input surface has no triangle" };
        }
        // The point is projected onto the single closest input triangle found, and that triangle
        // is returned alongside it.
        return { point_triangle_projection( barycenter, side.input_mesh.triangle( triangle ) ),
            triangle };
    }

    std::optional< index_t > RepairBRepSurfaces::inverted_triangle(
        const Surface< 3 >& output_surface, const PolygonEdge& edge )
    {
        const auto& mesh = triangulated( output_surface );
        const auto& input_mesh = triangulated( input_surface_of( output_surface ) );
        const auto& tree = input_surface_tree( output_surface );
        const DistanceToTriangle< 3 > distance{ input_mesh };
        // Sums the input normals at the closest input triangle to each edge end; e.g. normals
        // (0,0,1) and (0,0,-1) cancel, so nothing is returned.
        Vector< 3 > normal_sum;
        for( const auto vertex : mesh.polygon_edge_vertices( edge ) )
        {
            const auto closest =
                detail::closest_element_box( tree, mesh.point( vertex ), distance ).second;
            // An end with no closest triangle, or a closest triangle without a normal, adds
            // nothing to the sum.
            if( closest == NO_ID )
            {
                continue;
            }
            if( const auto normal = input_mesh.polygon_normal( closest ) )
            {
                normal_sum += *normal;
            }
        }
        if( normal_sum.length() <= GLOBAL_EPSILON )
        {
            return std::nullopt;
        }
        // The edge's own triangle is tried first; the one across the edge is tried only when it
        // does not face against the sum.
        if( faces_against( mesh, edge.polygon_id, normal_sum ) )
        {
            return edge.polygon_id;
        }
        if( const auto adjacent = mesh.polygon_adjacent( edge );
            adjacent && faces_against( mesh, *adjacent, normal_sum ) )
        {
            return *adjacent;
        }
        return std::nullopt;
    }

    bool RepairBRepSurfaces::is_split_acceptable(
        const Surface< 3 >& output_surface, const PolygonEdge& edge, const Point< 3 >& point )
    {
        // invalid_split_edge_elements lists, per surface, the polygon edges whose triangles the
        // split would spoil across every component holding the model edge.
        const auto invalid = invalid_split_edge_elements(
            output_, component_mesh_edges( output_, output_surface, edge ), point );
        for( const auto& [surface_id, entries] : invalid.surfaces )
        {
            const auto& surface = output_.surface( surface_id );
            for( const auto& entry : entries )
            {
                // A spoiled entry is tolerated only when a triangle beside its edge already faces
                // against the input surface; the first one that does not rejects the split.
                if( !inverted_triangle( surface, entry.first ) )
                {
                    return false;
                }
            }
        }
        return true;
    }

    index_t RepairBRepSurfaces::crossing_vertex_id(
        const Surface< 3 >& surface, index_t vertex ) const
    {
        // Triangles are compared by unique vertex, so that the copies of a
        // shared vertex in two surfaces count as one vertex. A vertex without
        // unique vertex and a vertex to be made get ids no unique vertex has.
        const auto unique = output_.unique_vertex( { surface.component_id(), vertex } );
        // E.g. with 100 unique vertices, a vertex 7 that has no unique vertex gets 108; ids from
        // 101 up never clash with unique ids 0 to 99 or with 100, the id split_makes_crossing
        // gives the new vertex.
        return unique == NO_ID ? output_.nb_unique_vertices() + 1 + vertex : unique;
    }

    std::vector< std::pair< uuid, index_t > > RepairBRepSurfaces::other_copies(
        const Surface< 3 >& output_surface, const PolygonEdge& edge ) const
    {
        std::vector< std::pair< uuid, index_t > > copies;
        // component_mesh_edges lists, for each surface holding the model edge, the polygon edges
        // that hold it; the queried surface's own entries are skipped.
        for( const auto& [id, polygon_edges] :
            component_mesh_edges( output_, output_surface, edge ).surfaces )
        {
            if( id == output_surface.id() )
            {
                continue;
            }
            for( const auto& polygon_edge : polygon_edges )
            {
                copies.emplace_back( id, polygon_edge.polygon_id );
            }
        }
        // Pairs sort by surface id, then by triangle.
        std::sort( copies.begin(), copies.end() );
        return copies;
    }

    bool RepairBRepSurfaces::edit_makes_crossing( absl::Span< const PreviewTriangle > created,
        absl::Span< const std::pair< uuid, index_t > > replaced,
        absl::Span< const std::pair< uuid, index_t > > ignored )
    {
        // Surfaces are told apart by address, so each nearby surface is searched once even when
        // several replaced triangles or candidate lists name it.
        absl::InlinedVector< const Surface< 3 >*, 8 > nearby;
        const auto add_nearby = [&nearby]( const Surface< 3 >& surface ) {
            if( std::find( nearby.begin(), nearby.end(), &surface ) == nearby.end() )
            {
                nearby.push_back( &surface );
            }
        };
        // Nearby means the surfaces of the replaced triangles plus the output surfaces of their
        // input candidates, reached through the input and output component mappings.
        for( const auto& [id, polygon] : replaced )
        {
            const auto& surface = output_.surface( id );
            add_nearby( surface );
            for( const auto& candidate :
                candidate_surfaces_.at( input_component_id( data_, surface.component_id() ) ) )
            {
                add_nearby( output_.surface(
                    output_component_id( data_, input_.surface( candidate ).component_id() ) ) );
            }
        }
        // Turns a live triangle into the form the exact tests take: crossing ids for its vertices
        // and pointers to its mesh points.
        const auto mesh_triangle = [this]( const Surface< 3 >& surface, index_t polygon ) {
            const auto& mesh = triangulated( surface );
            const auto vertices = mesh.polygon_vertices( polygon );
            detail::MeshTriangle triangle;
            for( const local_index_t v : { 0, 1, 2 } )
            {
                triangle.vertices[v] = crossing_vertex_id( surface, vertices[v] );
                triangle.points[v] = &mesh.point( vertices[v] );
            }
            return triangle;
        };
        // old_triangles runs parallel to replaced, so a PreviewTriangle's origin indexes both.
        std::vector< detail::MeshTriangle > old_triangles;
        old_triangles.reserve( replaced.size() );
        for( const auto& [id, polygon] : replaced )
        {
            old_triangles.push_back( mesh_triangle( output_.surface( id ), polygon ) );
        }
        const auto preview = []( const PreviewTriangle& triangle ) {
            return detail::MeshTriangle{ triangle.vertices, triangle.points };
        };
        // Each unordered pair of created triangles is tested once; a pair is skipped only when its
        // two origins differ and those replaced triangles already met, because such a contact is
        // not new.
        for( index_t i = 0; i < created.size(); i++ )
        {
            for( index_t j = i + 1; j < created.size(); j++ )
            {
                const auto first = created[i].origin;
                const auto second = created[j].origin;
                if( first != second
                    && detail::mesh_triangles_intersect_or_same(
                        old_triangles[first], old_triangles[second] ) )
                {
                    continue;
                }
                if( detail::mesh_triangles_intersect_or_same(
                        preview( created[i] ), preview( created[j] ) ) )
                {
                    return true;
                }
            }
        }
        // Created triangles are then tested against the live triangles of every nearby surface,
        // through that surface's tree.
        for( const auto* surface : nearby )
        {
            const auto& mesh = triangulated( *surface );
            const auto& tree = output_surface_tree( *surface );
            // Only a new contact counts: a triangle that one of the replaced
            // triangles already meets is a defect the edit does not make.
            const auto meets = [&]( const PreviewTriangle& triangle, index_t polygon ) {
                const auto entry = std::make_pair( surface->id(), polygon );
                // Replaced and ignored triangles, and triangles the modifier has retired, never
                // count as a contact.
                if( std::find( replaced.begin(), replaced.end(), entry ) != replaced.end()
                    || std::find( ignored.begin(), ignored.end(), entry ) != ignored.end()
                    || !is_triangle_active( *surface, polygon ) )
                {
                    return false;
                }
                const auto other = mesh_triangle( *surface, polygon );
                if( !detail::mesh_triangles_intersect_or_same( preview( triangle ), other ) )
                {
                    return false;
                }
                return std::none_of( old_triangles.begin(), old_triangles.end(),
                    [&other]( const detail::MeshTriangle& old ) {
                        return detail::mesh_triangles_intersect_or_same( old, other );
                    } );
            };
            for( const auto& triangle : created )
            {
                // The box of the created triangle's three corners selects which tree boxes to
                // visit.
                BoundingBox< 3 > box;
                for( const auto* corner : triangle.points )
                {
                    box.add_point( *corner );
                }
                bool found{ false };
                // found takes the result of each visited triangle; returning it lets a hit end the
                // visit.
                tree.visit_boxes_intersecting_box( box, [&]( index_t polygon ) {
                    found = meets( triangle, polygon );
                    return found;
                } );
                if( found )
                {
                    return true;
                }
                // Edits since the tree was built only appended triangles (no
                // vertex moves during the repair): those are not in the tree.
                for( auto polygon = tree.nb_bboxes(); polygon < mesh.nb_polygons(); polygon++ )
                {
                    if( meets( triangle, polygon ) )
                    {
                        return true;
                    }
                }
            }
        }
        return false;
    }

    bool RepairBRepSurfaces::split_makes_crossing(
        const Surface< 3 >& output_surface, const PolygonEdge& edge, const Point< 3 >& point )
    {
        // All components holding the model edge, lines included.
        auto edges = component_mesh_edges( output_, output_surface, edge );
        std::vector< std::pair< uuid, index_t > > copies;
        // A border edge, or one held by a single surface, keeps every holding surface, so each
        // holder's triangles on the edge are previewed as split.
        if( edges.surfaces.size() >= 2 && !output_surface.mesh().is_edge_on_border( edge ) )
        {
            // The modifier splits an inner edge that other surfaces also hold
            // in this surface only. The other copies are the defect being
            // repaired: their own side moves them, so the contacts they keep
            // with the split triangles do not count.
            copies = other_copies( output_surface, edge );
            absl::erase_if( edges.surfaces, [&output_surface]( const auto& entry ) {
                return entry.first != output_surface.id();
            } );
        }
        // The vertex to be made takes id nb_unique_vertices, the one id no existing unique vertex
        // and no non-unique vertex has.
        const auto new_vertex = output_.nb_unique_vertices();
        std::vector< PreviewTriangle > created;
        std::vector< std::pair< uuid, index_t > > replaced;
        for( const auto& [id, polygon_edges] : edges.surfaces )
        {
            const auto& surface = output_.surface( id );
            const auto& mesh = triangulated( surface );
            for( const auto& edge : polygon_edges )
            {
                // origin is the position of this replaced triangle in replaced, which is also its
                // index in edit_makes_crossing's old_triangles.
                const auto origin = static_cast< index_t >( replaced.size() );
                replaced.emplace_back( id, edge.polygon_id );
                // A split replaces triangle (a, b, c) on edge (a, b) with apex c by (a, p, c) and
                // (b, p, c), both with the same origin.
                const auto apex = edge_apex( mesh, edge );
                for( const auto kept : mesh.polygon_edge_vertices( edge ) )
                {
                    created.push_back( { { crossing_vertex_id( surface, kept ), new_vertex,
                                             crossing_vertex_id( surface, apex ) },
                        { &mesh.point( kept ), &point, &mesh.point( apex ) }, origin } );
                }
            }
        }
        return edit_makes_crossing( created, replaced, copies );
    }

    bool RepairBRepSurfaces::swap_makes_crossing(
        const Surface< 3 >& output_surface, const PolygonEdge& edge )
    {
        const auto& mesh = triangulated( output_surface );
        // A border edge has no triangle across it, so there is no swap to test and no crossing.
        const auto across = mesh.polygon_adjacent_edge( edge );
        if( !across )
        {
            return false;
        }
        const auto ends = mesh.polygon_edge_vertices( edge );
        const std::array< index_t, 2 > apexes{ edge_apex( mesh, edge ),
            edge_apex( mesh, *across ) };
        // Each new triangle takes a part of both old ones: their origins
        // are told apart only so that the pair is tested.
        std::vector< PreviewTriangle > created;
        // The swap's triangles are (apex0, apex1, end0) and (apex0, apex1, end1); the loop index 0
        // or 1 doubles as the origin, matching the order of replaced below.
        for( const local_index_t end : { 0, 1 } )
        {
            created.push_back( { { crossing_vertex_id( output_surface, apexes[0] ),
                                     crossing_vertex_id( output_surface, apexes[1] ),
                                     crossing_vertex_id( output_surface, ends[end] ) },
                { &mesh.point( apexes[0] ), &mesh.point( apexes[1] ), &mesh.point( ends[end] ) },
                end } );
        }
        const std::array< std::pair< uuid, index_t >, 2 > replaced{
            std::make_pair( output_surface.id(), edge.polygon_id ),
            std::make_pair( output_surface.id(), across->polygon_id )
        };
        // As for a split, the other surfaces' copies of the edge are left to
        // their own side.
        return edit_makes_crossing( created, replaced, other_copies( output_surface, edge ) );
    }

    Point< 3 > RepairBRepSurfaces::clear_of_input_lines(
        const RepairSide& side, const PolygonEdge& edge, const Point< 3 >& point )
    {
        // With no triangle across the edge, the point is returned unchanged.
        const auto across = side.mesh.polygon_adjacent_edge( edge );
        if( !across )
        {
            return point;
        }
        auto result = point;
        // Looks at the four other edges of the two triangles beside the edge, since only those can
        // lie on a model line next to the point.
        for( const auto& beside : { edge, *across } )
        {
            for( const local_index_t c : { 0, 1, 2 } )
            {
                const PolygonEdge line_edge{ beside.polygon_id, c };
                if( line_edge == beside )
                {
                    continue;
                }
                const auto edges = component_mesh_edges( output_, side.surface, line_edge );
                // An edge held by no line, or by several, is left alone.
                if( edges.lines.size() != 1 )
                {
                    continue;
                }
                const auto segment = side.mesh.segment( line_edge );
                const auto& start = segment.vertices()[0];
                const Vector< 3 > chord{ start, segment.vertices()[1] };
                const auto chord_length2 = chord.length2();
                // along is the point's position along the chord; e.g. start (0,0,0), end (2,0,0),
                // point (0.5,1,0) give 0.25, and only points strictly inside (0, 1) are treated.
                const auto along = Vector< 3 >{ start, result }.dot( chord ) / chord_length2;
                if( along <= 0. || along >= 1. )
                {
                    continue;
                }
                // The unit vector across the chord towards the triangle.
                const Vector< 3 > to_apex{ start,
                    side.mesh.point( edge_apex( side.mesh, line_edge ) ) };
                // The part of start-to-apex perpendicular to the chord; e.g. chord (2,0,0) and
                // apex (1,3,0) from start give (0,3,0). A zero part means a flat triangle, which
                // is skipped.
                const auto inward_vector =
                    to_apex - chord * ( to_apex.dot( chord ) / chord_length2 );
                if( inward_vector.length() <= GLOBAL_EPSILON )
                {
                    continue;
                }
                const auto inward = inward_vector.normalize();
                const auto foot = start + chord * along;
                // The input line part is taken between the input edges closest to the chord's two
                // ends.
                const auto part = input_line_part(
                    output_.line( edges.lines.begin()->first ), start, segment.vertices()[1] );
                if( !part )
                {
                    continue;
                }
                const auto& input_curve = part->input_line.mesh();
                // The input line where it crosses the plane through the
                // point across the chord, farthest towards the triangle.
                // Crossings farther from the chord's foot than a quarter of
                // its length belong to parts of the line that the walk
                // between the closest input edges passes farther on, not to
                // the band beside this edge.
                const Plane cut{ chord, result };
                const auto reach = std::sqrt( chord_length2 ) / 4.;
                std::optional< Point< 3 > > real_line;
                // bulge starts at zero, so only crossings lying towards the triangle from the
                // chord's foot are kept, and of those the farthest.
                double bulge{ 0. };
                for( const auto part_edge : part->edges )
                {
                    const auto crossing =
                        segment_plane_intersection( input_curve.segment( part_edge ), cut );
                    if( !crossing.has_intersection() )
                    {
                        continue;
                    }
                    if( point_point_distance( foot, *crossing.result ) > reach )
                    {
                        continue;
                    }
                    const auto offset = Vector< 3 >{ foot, *crossing.result }.dot( inward );
                    if( offset > bulge )
                    {
                        bulge = offset;
                        real_line = crossing.result;
                    }
                }
                // The point is inside the band only when it is not on the positive side of the
                // plane through the input line's crossing with normal inward, i.e. not already
                // beyond the line.
                if( !real_line
                    || point_side_to_plane( result, Plane{ inward, *real_line } )
                           == SIDE::positive )
                {
                    continue;
                }
                // As far beyond the input line as the line is from the chord.
                const auto moved =
                    result + inward * ( 2. * bulge - Vector< 3 >{ foot, result }.dot( inward ) );
                const auto closest =
                    detail::closest_element_box( input_surface_tree( side.surface ), moved,
                        DistanceToTriangle< 3 >{ side.input_mesh } )
                        .second;
                if( closest == NO_ID )
                {
                    continue;
                }
                // result carries the moved point into the later line edges, so each one tests the
                // point as left by the ones before.
                result = point_triangle_projection( moved, side.input_mesh.triangle( closest ) );
            }
        }
        return result;
    }

    std::optional< RepairBRepSurfaces::InputLinePart > RepairBRepSurfaces::input_line_part(
        const Line< 3 >& output_line, const Point< 3 >& start, const Point< 3 >& end )
    {
        const auto& input_line =
            input_.line( input_component_id( data_, output_line.component_id() ) );
        const auto& tree = input_line_tree( output_line );
        const DistanceToEdge< 3 > distance{ input_line.mesh() };
        // from and to are the input edges closest to the two points; line_part yields the edges
        // between them.
        const auto from = detail::closest_element_box( tree, start, distance ).second;
        const auto to = detail::closest_element_box( tree, end, distance ).second;
        if( from == NO_ID || to == NO_ID )
        {
            return std::nullopt;
        }
        return InputLinePart{ input_line,
            surface_repair::Repair::line_part( input_line, from, to ) };
    }

    std::optional< Point< 3 > > RepairBRepSurfaces::line_split_point(
        const RepairSide& side, const PolygonEdge& edge )
    {
        const auto edges = component_mesh_edges( output_, side.surface, edge );
        // This throws whenever the count is not exactly one, including when no line holds the
        // edge.
        if( edges.lines.size() != 1 )
        {
            throw OpenOrvaneException{
                "[RepairIntersetion] More than one Line found on border, not implemented yet"
            };
        }
        const auto vertices = side.mesh.polygon_edge_vertices( edge );
        const auto part = input_line_part( output_.line( edges.lines.begin()->first ),
            side.mesh.point( vertices[0] ), side.mesh.point( vertices[1] ) );
        if( !part )
        {
            return std::nullopt;
        }
        // The median plane is built from the edge and the point of its apex.
        const auto plane = edge_median_plane(
            side.mesh, edge, side.mesh.point( edge_apex( side.mesh, edge ) ) );
        for( const auto line_edge : part->edges )
        {
            // The part's edges are tried in the order line_part gives them, and the first one
            // crossing the plane decides the point.
            const auto crossing = segment_plane_intersection(
                part->input_line.mesh().segment( line_edge ), plane );
            if( crossing.has_intersection() )
            {
                return crossing.result;
            }
        }
        return std::nullopt;
    }
} // namespace orvane::internal

/*
 * Collects every broken invariant of a triangulated surface or a graph as a readable line, and
 * turns such lists into googletest assertion results. For a surface, a checker built on the
 * surface and the options runs the checks in a fixed order: attribute sizes, then the polygons'
 * vertices, and only if those pass, adjacencies, edge uses, vertex associations, optionally vertex
 * fans, and the edge table when edges are enabled. Each check appends to one shared problem list.
 * Dead polygons are skipped through the active flags when skip_inactive is set. Graphs are checked
 * by a free function that matches edge ends against the per-vertex lists in both directions.
 */
#include <tests/support/surface_checks.hpp>

#include <algorithm>
#include <map>
#include <memory>
#include <set>

#include <absl/strings/str_cat.h>
#include <absl/strings/str_join.h>

#include <openorvane/basic/attribute_manager.hpp>
#include <openorvane/geometry/predicates.hpp>

#include <tests/support/active_flags.hpp>

namespace orvane
{
    namespace test
    {
        namespace
        {
            ::testing::AssertionResult as_assertion(
                const std::vector< std::string >& problems )
            {
                // An empty list is success; otherwise the message states the full count but joins
                // only the first 20 lines.
                if( problems.empty() )
                {
                    return ::testing::AssertionSuccess();
                }
                const auto nb_shown = std::min< std::size_t >( problems.size(), 20 );
                return ::testing::AssertionFailure()
                       << problems.size() << " problem(s):\n"
                       << absl::StrJoin( problems.begin(),
                              problems.begin() + static_cast< long >( nb_shown ),
                              "\n" );
            }

            bool is_degenerate( const Triangle< 2 >& triangle )
            {
                // A planar triangle is degenerate when its signed area is exactly zero, as the
                // predicate reports it.
                return triangle_area_sign( triangle ) == SIDE::zero;
            }

            // A triangle in space is degenerate only when the area sign is zero for each of the
            // three axes; one nonzero sign is enough to call it non-degenerate.
            bool is_degenerate( const Triangle< 3 >& triangle )
            {
                for( local_index_t axis = 0; axis < 3; axis++ )
                {
                    if( triangle_area_sign( triangle, axis ) != SIDE::zero )
                    {
                        return false;
                    }
                }
                return true;
            }

            // Holds references to the surface and the options, so both must outlive it;
            // triangulated_surface_problems only uses it as a temporary.
            template < index_t dimension >
            class SurfaceChecker
            {
            public:
                // The active flags are read from the polygon attribute manager only when
                // skip_inactive is set; otherwise they are default-constructed.
                SurfaceChecker( const TriangulatedSurface< dimension >& surface,
                    const SurfaceCheckOptions& options )
                    : surface_( surface ),
                      options_( options ),
                      active_( options.skip_inactive
                                   ? ActiveFlags{ surface.polygon_attribute_manager() }
                                   : ActiveFlags{} )
                {
                }

                // Stopping after the polygon checks keeps later steps from indexing per-vertex
                // tables with an out-of-range vertex, for example used[vertex] in
                // check_associations.
                std::vector< std::string > run()
                {
                    check_sizes();
                    check_polygons();
                    if( !problems_.empty() )
                    {
                        // Later checks read the polygons' vertices.
                        return problems_;
                    }
                    check_adjacencies();
                    check_edge_uses();
                    check_associations();
                    if( options_.check_vertex_fans )
                    {
                        check_fans();
                    }
                    if( surface_.are_edges_enabled() )
                    {
                        check_edge_table();
                    }
                    return problems_;
                }

            private:
                // Joins all the pieces into one problem line, so numbers and strings can be mixed
                // freely.
                template < typename... Pieces >
                void problem( const Pieces&... pieces )
                {
                    problems_.push_back( absl::StrCat( pieces... ) );
                }

                bool live( index_t polygon ) const
                {
                    return active_( polygon );
                }

                // Each attribute manager must hold exactly one value per element; the edge manager
                // is only checked when the edge table exists.
                void check_sizes()
                {
                    if( surface_.vertex_attribute_manager().nb_elements()
                        != surface_.nb_vertices() )
                    {
                        problem( "vertex attributes hold ",
                            surface_.vertex_attribute_manager().nb_elements(),
                            " values for ", surface_.nb_vertices(), " vertices" );
                    }
                    if( surface_.polygon_attribute_manager().nb_elements()
                        != surface_.nb_polygons() )
                    {
                        problem( "polygon attributes hold ",
                            surface_.polygon_attribute_manager().nb_elements(),
                            " values for ", surface_.nb_polygons(), " polygons" );
                    }
                    if( surface_.are_edges_enabled()
                        && surface_.edges().edge_attribute_manager().nb_elements()
                               != surface_.edges().nb_edges() )
                    {
                        problem( "edge attributes hold ",
                            surface_.edges().edge_attribute_manager().nb_elements(),
                            " values for ", surface_.edges().nb_edges(), " edges" );
                    }
                }

                // The first out-of-range vertex ends the whole scan, not just the polygon, so at
                // most one such problem is reported and run then stops. A repeated vertex takes
                // precedence over degeneracy, so the geometric test only sees triangles with three
                // distinct vertices.
                void check_polygons()
                {
                    for( index_t p = 0; p < surface_.nb_polygons(); p++ )
                    {
                        if( !live( p ) )
                        {
                            continue;
                        }
                        const auto vertices = surface_.polygon_vertices( p );
                        for( const auto vertex : vertices )
                        {
                            if( vertex >= surface_.nb_vertices() )
                            {
                                problem( "polygon ", p, " names vertex ", vertex,
                                    " out of range" );
                                return;
                            }
                        }
                        if( vertices[0] == vertices[1] || vertices[1] == vertices[2]
                            || vertices[0] == vertices[2] )
                        {
                            problem( "polygon ", p, " repeats a vertex (",
                                absl::StrJoin( vertices, ", " ), ")" );
                        }
                        else if( options_.check_degenerate
                                 && is_degenerate( surface_.triangle( p ) ) )
                        {
                            problem( "polygon ", p, " is degenerate" );
                        }
                    }
                }

                // For each live polygon edge with a neighbour, the neighbour must be in range,
                // live and another polygon, must hold the same two vertices, should run them the
                // opposite way when orientation is checked, and must point back to this polygon
                // through that edge.
                void check_adjacencies()
                {
                    for( index_t p = 0; p < surface_.nb_polygons(); p++ )
                    {
                        if( !live( p ) )
                        {
                            continue;
                        }
                        for( local_index_t e = 0; e < 3; e++ )
                        {
                            const PolygonEdge edge{ p, e };
                            const auto adjacent = surface_.polygon_adjacent( edge );
                            if( !adjacent )
                            {
                                continue;
                            }
                            const auto q = adjacent.value();
                            const auto where = absl::StrCat( "polygon edge ", edge.string() );
                            if( q >= surface_.nb_polygons() )
                            {
                                problem( where, " points to polygon ", q, " out of range" );
                                continue;
                            }
                            if( !live( q ) )
                            {
                                problem( where, " points to inactive polygon ", q );
                                continue;
                            }
                            if( q == p )
                            {
                                problem( where, " points to its own polygon" );
                                continue;
                            }
                            const auto [from, to] = surface_.polygon_edge_vertices( edge );
                            std::optional< PolygonEdge > shared;
                            bool reversed{ false };
                            // A reversed match always wins, while a same-direction match is kept
                            // only if nothing was found yet; for edge (3, 5), a neighbour edge (5,
                            // 3) is preferred over (3, 5) wherever it comes.
                            for( local_index_t f = 0; f < 3; f++ )
                            {
                                const auto [a, b] =
                                    surface_.polygon_edge_vertices( { q, f } );
                                if( a == to && b == from )
                                {
                                    shared = PolygonEdge{ q, f };
                                    reversed = true;
                                }
                                else if( a == from && b == to && !shared )
                                {
                                    shared = PolygonEdge{ q, f };
                                }
                            }
                            if( !shared )
                            {
                                problem( where, " points to polygon ", q,
                                    " which lacks the edge (", from, ", ", to, ")" );
                                continue;
                            }
                            if( options_.check_orientation && !reversed )
                            {
                                problem( where, " and its neighbour ", q,
                                    " run their shared edge in the same direction" );
                            }
                            // The back link is read from the neighbour edge found above, so a
                            // neighbour that points elsewhere or nowhere is reported with what it
                            // points to.
                            const auto back = surface_.polygon_adjacent( shared.value() );
                            if( !back || back.value() != p )
                            {
                                problem( where, " points to ", q,
                                    " but its edge ", shared->string(), " points to ",
                                    back ? absl::StrCat( back.value() ) : "nothing" );
                            }
                        }
                    }
                }

                // Groups every live polygon edge by its unordered vertex pair and records its
                // direction, so that an edge run (2, 7) and one run (7, 2) share the key (2, 7)
                // with opposite from_smaller values.
                void check_edge_uses()
                {
                    struct Use
                    {
                        PolygonEdge edge;
                        bool from_smaller;
                    };
                    std::map< std::pair< index_t, index_t >, std::vector< Use > > uses;
                    for( index_t p = 0; p < surface_.nb_polygons(); p++ )
                    {
                        if( !live( p ) )
                        {
                            continue;
                        }
                        for( local_index_t e = 0; e < 3; e++ )
                        {
                            const auto [a, b] = surface_.polygon_edge_vertices( { p, e } );
                            uses[{ std::min( a, b ), std::max( a, b ) }].push_back(
                                { { p, e }, a < b } );
                        }
                    }
                    for( const auto& [pair, list] : uses )
                    {
                        // More than two uses of a vertex pair means the edge is not manifold.
                        if( options_.check_manifold_edges && list.size() > 2 )
                        {
                            problem( "edge (", pair.first, ", ", pair.second,
                                ") is used by ", list.size(), " polygon edges" );
                        }
                        // Exactly two uses in opposite directions are a consistent pair and must
                        // be linked; two uses in the same direction are left to the orientation
                        // check.
                        if( options_.check_complete_adjacency && list.size() == 2
                            && list[0].from_smaller != list[1].from_smaller )
                        {
                            const auto adjacent = surface_.polygon_adjacent( list[0].edge );
                            // An unlinked pair is excused only when the first edge has no
                            // neighbour at all and the is_cut_edge option is set and accepts it; a
                            // link to a wrong polygon is never excused.
                            const auto cut = !adjacent && options_.is_cut_edge
                                             && options_.is_cut_edge( list[0].edge );
                            if( !cut
                                && ( !adjacent || adjacent.value() != list[1].edge.polygon_id ) )
                            {
                                problem( "polygon edges ", list[0].edge.string(), " and ",
                                    list[1].edge.string(), " face each other but are not linked" );
                            }
                        }
                    }
                }

                // Only vertices used by some live polygon must have an association; an unused
                // vertex without one is fine. A stored association must be in range, hold this
                // vertex and belong to a live polygon; the last two are reported separately, so
                // one vertex can yield both.
                void check_associations()
                {
                    std::vector< bool > used( surface_.nb_vertices(), false );
                    for( index_t p = 0; p < surface_.nb_polygons(); p++ )
                    {
                        if( live( p ) )
                        {
                            for( const auto vertex : surface_.polygon_vertices( p ) )
                            {
                                used[vertex] = true;
                            }
                        }
                    }
                    for( index_t v = 0; v < surface_.nb_vertices(); v++ )
                    {
                        const auto stored = surface_.polygon_around_vertex( v );
                        if( !stored )
                        {
                            if( used[v] )
                            {
                                problem( "vertex ", v,
                                    " is used by a polygon but is isolated" );
                            }
                            continue;
                        }
                        if( stored->polygon_id >= surface_.nb_polygons()
                            || stored->vertex_id >= 3 )
                        {
                            problem( "vertex ", v, " is associated with ",
                                stored->string(), " out of range" );
                            continue;
                        }
                        if( surface_.polygon_vertex( stored.value() ) != v )
                        {
                            problem( "vertex ", v, " is associated with ",
                                stored->string(), " which holds vertex ",
                                surface_.polygon_vertex( stored.value() ) );
                        }
                        if( !live( stored->polygon_id ) )
                        {
                            problem( "vertex ", v,
                                " is associated with inactive polygon ",
                                stored->polygon_id );
                        }
                    }
                }

                void check_fans()
                {
                    // The expected fan of each vertex is the set of live polygons naming it, built
                    // in one pass over all polygons.
                    std::vector< std::set< index_t > > expected( surface_.nb_vertices() );
                    for( index_t p = 0; p < surface_.nb_polygons(); p++ )
                    {
                        if( live( p ) )
                        {
                            for( const auto vertex : surface_.polygon_vertices( p ) )
                            {
                                expected[vertex].insert( p );
                            }
                        }
                    }
                    for( index_t v = 0; v < surface_.nb_vertices(); v++ )
                    {
                        std::set< index_t > reached;
                        // Corners that do not name the vertex are reported and left out of the
                        // comparison; a polygon reached twice is reported even though the set
                        // keeps it once.
                        for( const auto& corner : surface_.polygons_around_vertex( v ) )
                        {
                            if( corner.polygon_id >= surface_.nb_polygons()
                                || surface_.polygon_vertex( corner ) != v )
                            {
                                problem( "fan of vertex ", v, " holds ",
                                    corner.string(), " which does not name the vertex" );
                                continue;
                            }
                            if( !reached.insert( corner.polygon_id ).second )
                            {
                                problem( "fan of vertex ", v, " repeats polygon ",
                                    corner.polygon_id );
                            }
                        }
                        // Comparing sets catches both polygons the traversal misses and dead
                        // polygons it reaches.
                        if( reached != expected[v] )
                        {
                            problem( "fan of vertex ", v, " reaches {",
                                absl::StrJoin( reached, ", " ),
                                "} instead of its polygons {",
                                absl::StrJoin( expected[v], ", " ), "}" );
                        }
                    }
                }

                void check_edge_table()
                {
                    const auto& edges = surface_.edges();
                    for( index_t p = 0; p < surface_.nb_polygons(); p++ )
                    {
                        if( !live( p ) )
                        {
                            continue;
                        }
                        for( local_index_t e = 0; e < 3; e++ )
                        {
                            const auto vertices = surface_.polygon_edge_vertices( { p, e } );
                            const auto edge = edges.edge_from_vertices( vertices );
                            if( !edge )
                            {
                                problem( "polygon edge ", PolygonEdge{ p, e }.string(),
                                    " is missing from the edge table" );
                                continue;
                            }
                            // Both pairs are sorted before comparing, since the table may store
                            // the edge in either direction.
                            auto stored = edges.edge_vertices( edge.value() );
                            auto given = vertices;
                            std::sort( stored.begin(), stored.end() );
                            std::sort( given.begin(), given.end() );
                            if( stored != given )
                            {
                                problem( "edge ", edge.value(), " found for (",
                                    vertices[0], ", ", vertices[1], ") holds other vertices" );
                            }
                        }
                    }
                    // The reverse direction: each edge with both ends set must be found again from
                    // its vertices as itself, which also catches two table entries with the same
                    // pair.
                    for( index_t e = 0; e < edges.nb_edges(); e++ )
                    {
                        const auto& vertices = edges.edge_vertices( e );
                        // Edges with an unset end are skipped and not looked up.
                        if( vertices[0] == NO_ID || vertices[1] == NO_ID )
                        {
                            continue;
                        }
                        const auto found = edges.edge_from_vertices( vertices );
                        if( !found || found.value() != e )
                        {
                            problem( "edge ", e, " (", vertices[0], ", ", vertices[1],
                                ") is not found from its vertices" );
                        }
                    }
                }

            private:
                // The surface and the options are held by reference and only read.
                const TriangulatedSurface< dimension >& surface_;
                const SurfaceCheckOptions& options_;
                ActiveFlags active_;
                std::vector< std::string > problems_;
            };
        } // namespace

        template < index_t dimension >
        std::vector< std::string > triangulated_surface_problems(
            const TriangulatedSurface< dimension >& surface,
            const SurfaceCheckOptions& options )
        {
            // The checker is a temporary, so the references it holds never outlive this call.
            return SurfaceChecker< dimension >{ surface, options }.run();
        }

        template < index_t dimension >
        ::testing::AssertionResult is_valid_triangulated_surface(
            const TriangulatedSurface< dimension >& surface,
            const SurfaceCheckOptions& options )
        {
            return as_assertion( triangulated_surface_problems( surface, options ) );
        }

        // Checks that each edge end naming a vertex appears exactly once in that vertex's list,
        // then that each listed end names the vertex listing it. Ends equal to NO_ID are skipped.
        std::vector< std::string > graph_problems( const Graph& graph )
        {
            std::vector< std::string > problems;
            if( graph.edge_attribute_manager().nb_elements() != graph.nb_edges() )
            {
                problems.push_back( absl::StrCat( "edge attributes hold ",
                    graph.edge_attribute_manager().nb_elements(), " values for ",
                    graph.nb_edges(), " edges" ) );
            }
            for( index_t e = 0; e < graph.nb_edges(); e++ )
            {
                for( local_index_t k = 0; k < 2; k++ )
                {
                    const EdgeVertex end{ e, k };
                    const auto vertex = graph.edge_vertex( end );
                    if( vertex == NO_ID )
                    {
                        continue;
                    }
                    if( vertex >= graph.nb_vertices() )
                    {
                        problems.push_back( absl::StrCat(
                            "edge end ", end.string(), " names vertex ", vertex, " out of range" ) );
                        continue;
                    }
                    const auto& list = graph.edges_around_vertex( vertex );
                    // A count of 0 means the end is missing from the vertex's list; 2 or more
                    // means it is listed repeatedly.
                    const auto count = std::count( list.begin(), list.end(), end );
                    if( count != 1 )
                    {
                        problems.push_back( absl::StrCat( "edge end ", end.string(),
                            " is listed ", count, " times around vertex ", vertex ) );
                    }
                }
            }
            for( index_t v = 0; v < graph.nb_vertices(); v++ )
            {
                for( const auto& end : graph.edges_around_vertex( v ) )
                {
                    // The range test comes first so edge_vertex is never asked about an edge
                    // beyond nb_edges.
                    if( end.edge_id >= graph.nb_edges() || graph.edge_vertex( end ) != v )
                    {
                        problems.push_back( absl::StrCat( "vertex ", v, " lists edge end ",
                            end.string(), " which does not name it" ) );
                    }
                }
            }
            return problems;
        }

        ::testing::AssertionResult is_valid_graph( const Graph& graph )
        {
            return as_assertion( graph_problems( graph ) );
        }

        // The templates are defined in this file, so only these explicit instantiations for
        // dimensions 2 and 3 can be linked from other files.
        template std::vector< std::string > triangulated_surface_problems< 2 >(
            const TriangulatedSurface< 2 >&, const SurfaceCheckOptions& );
        template std::vector< std::string > triangulated_surface_problems< 3 >(
            const TriangulatedSurface< 3 >&, const SurfaceCheckOptions& );
        template ::testing::AssertionResult is_valid_triangulated_surface< 2 >(
            const TriangulatedSurface< 2 >&, const SurfaceCheckOptions& );
        template ::testing::AssertionResult is_valid_triangulated_surface< 3 >(
            const TriangulatedSurface< 3 >&, const SurfaceCheckOptions& );
    } // namespace test
} // namespace orvane

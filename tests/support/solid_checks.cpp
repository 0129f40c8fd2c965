/*
 * Checks a tetrahedral solid's stored connectivity against what its tetrahedra imply, and returns
 * one text line per inconsistency found. SolidChecker runs the checks in a fixed order: attribute
 * sizes and vertex ids first, then each live tetrahedron's shape and facet adjacency, then vertex
 * associations and fans, edge fans when asked, and last the edge and facet tables. Liveness comes
 * from ActiveFlags built on the polyhedron attributes when options.skip_inactive is set; otherwise
 * a default-constructed one is used. facet_uses_ groups the live facets by their vertex set before
 * the per-tetrahedron checks, which need it to spot unglued facets. is_valid_tetrahedral_solid
 * turns the list into a googletest assertion.
 */
#include <tests/support/solid_checks.hpp>

#include <algorithm>
#include <array>
#include <map>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/strings/str_cat.h>

#include <openorvane/basic/attribute_manager.hpp>
#include <openorvane/basic/variable_attribute.hpp>
#include <openorvane/geometry/predicates.hpp>

#include <tests/support/active_flags.hpp>

namespace orvane
{
    namespace test
    {
        namespace
        {
            // Sorting makes a key that ignores cycle and orientation: (5, 2, 9) and (9, 5, 2) both
            // give (2, 5, 9), so every facet over one triangle lands under one key.
            PolyhedronFacetVertices sorted( PolyhedronFacetVertices vertices )
            {
                std::sort( vertices.begin(), vertices.end() );
                return vertices;
            }

            /// True when the two vertex lists are the same cycle reversed.
            bool opposite_orientation( const PolyhedronFacetVertices& lhs,
                const PolyhedronFacetVertices& rhs )
            {
                // Reads rhs backwards from each of its three starts. For rhs = (a, b, c), shift 0
                // matches lhs (a, c, b), shift 1 matches (b, a, c), shift 2 matches (c, b, a).
                // These are the three rotations of the reversed cycle. An lhs equal to (a, b, c)
                // itself matches none of them and gives false.
                for( std::size_t shift = 0; shift < 3; shift++ )
                {
                    if( lhs[0] == rhs[shift] && lhs[1] == rhs[( shift + 2 ) % 3]
                        && lhs[2] == rhs[( shift + 1 ) % 3] )
                    {
                        return true;
                    }
                }
                return false;
            }

            // Collects its findings in problems_ as it goes. It keeps references to the solid and
            // the options, so both must outlive it. It is meant for a single run().
            class SolidChecker
            {
            public:
                // active_ reads the polyhedron attributes only when inactive tetrahedra are to be
                // skipped.
                SolidChecker( const TetrahedralSolid< 3 >& solid,
                    const SolidCheckOptions& options )
                    : solid_( solid ),
                      options_( options ),
                      active_( options.skip_inactive
                                   ? ActiveFlags{ solid.polyhedron_attribute_manager() }
                                   : ActiveFlags{} )
                {
                }

                // check_sizes must pass first, because the later checks index per-vertex vectors
                // by the ids stored in the tetrahedra, and an id past nb_vertices would index out
                // of range. index_live_facets must run before check_tetrahedron, since
                // check_missing_adjacency looks facets up in facet_uses_. Problems from the
                // remaining checks accumulate, so one run can report several kinds.
                std::vector< std::string > run()
                {
                    check_sizes();
                    if( !problems_.empty() )
                    {
                        return problems_;
                    }
                    index_live_facets();
                    for( index_t t = 0; t < solid_.nb_polyhedra(); t++ )
                    {
                        if( is_live( t ) )
                        {
                            check_tetrahedron( t );
                        }
                    }
                    check_vertices();
                    if( options_.check_edge_fans )
                    {
                        check_edge_fans();
                    }
                    check_edges();
                    check_facets();
                    return problems_;
                }

            private:
                bool is_live( index_t tetrahedron ) const
                {
                    return active_( tetrahedron );
                }

                // StrCat joins the pieces into one message. For example, problem( "tetrahedron ",
                // 3, " repeats a vertex" ) stores "tetrahedron 3 repeats a vertex".
                template < typename... Pieces >
                void problem( const Pieces&... pieces )
                {
                    problems_.push_back( absl::StrCat( pieces... ) );
                }

                // The vertex-id scan covers every tetrahedron, live or not, because every later
                // loop reads vertex ids from them.
                void check_sizes()
                {
                    if( solid_.polyhedron_attribute_manager().nb_elements()
                        != solid_.nb_polyhedra() )
                    {
                        problem( "polyhedron attributes sized ",
                            solid_.polyhedron_attribute_manager().nb_elements(),
                            " for ", solid_.nb_polyhedra(), " polyhedra" );
                    }
                    if( solid_.vertex_attribute_manager().nb_elements()
                        != solid_.nb_vertices() )
                    {
                        problem( "vertex attributes sized ",
                            solid_.vertex_attribute_manager().nb_elements(),
                            " for ", solid_.nb_vertices(), " vertices" );
                    }
                    for( index_t t = 0; t < solid_.nb_polyhedra(); t++ )
                    {
                        for( const auto vertex : solid_.polyhedron_vertices( t ) )
                        {
                            if( vertex >= solid_.nb_vertices() )
                            {
                                problem( "tetrahedron ", t,
                                    " has an invalid vertex ", vertex );
                            }
                        }
                    }
                }

                void check_tetrahedron( index_t t )
                {
                    // Sorting a copy of the four ids puts any repeated id next to its twin, so
                    // adjacent_find finds it.
                    auto vertices = solid_.polyhedron_vertices( t );
                    std::sort( vertices.begin(), vertices.end() );
                    if( std::adjacent_find( vertices.begin(), vertices.end() )
                        != vertices.end() )
                    {
                        problem( "tetrahedron ", t, " repeats a vertex" );
                        // A tetrahedron with a repeated vertex has no meaningful sign or facets,
                        // so its other checks are skipped.
                        return;
                    }
                    // The volume sign must be strictly positive, so a flat tetrahedron (zero
                    // volume) is reported as well as an inverted one.
                    if( options_.check_orientation
                        && tetrahedron_volume_sign( solid_.tetrahedron( t ) )
                               != SIDE::positive )
                    {
                        problem( "tetrahedron ", t, " is not positive" );
                    }
                    for( local_index_t f = 0; f < 4; f++ )
                    {
                        check_facet( { t, f } );
                    }
                }

                // A facet with a neighbour passes through a chain of checks: a valid index, not
                // its own tetrahedron, a live neighbour, and a facet found back in that neighbour.
                // The first failure ends the chain. The back-pointer and the orientation are then
                // checked independently, since two glued tetrahedra must see their shared triangle
                // with opposite cycles.
                void check_facet( const PolyhedronFacet& facet )
                {
                    const auto vertices = solid_.polyhedron_facet_vertices( facet );
                    const auto adjacent = solid_.polyhedron_adjacent( facet );
                    if( !adjacent )
                    {
                        // A border facet is fine unless the optional check finds another live
                        // facet that could have been glued to it.
                        if( options_.check_complete_adjacency )
                        {
                            check_missing_adjacency( facet, vertices );
                        }
                        return;
                    }
                    const auto other = adjacent.value();
                    const auto where = absl::StrCat( "facet ", facet.string() );
                    if( other >= solid_.nb_polyhedra() )
                    {
                        problem( where, " points to invalid polyhedron ", other );
                        return;
                    }
                    if( other == facet.polyhedron_id )
                    {
                        problem( where, " is adjacent to its own polyhedron" );
                        return;
                    }
                    if( !is_live( other ) )
                    {
                        problem( where, " points to inactive polyhedron ", other );
                        return;
                    }
                    const auto other_facet = solid_.polyhedron_adjacent_facet( facet );
                    if( !other_facet )
                    {
                        problem( where, " has no matching facet in polyhedron ",
                            other );
                        return;
                    }
                    if( solid_.polyhedron_adjacent( other_facet.value() )
                        != facet.polyhedron_id )
                    {
                        problem( where, " is not pointed back by ",
                            other_facet->string() );
                    }
                    if( !opposite_orientation( vertices,
                            solid_.polyhedron_facet_vertices( other_facet.value() ) ) )
                    {
                        problem( where, " and ", other_facet->string(),
                            " have the same orientation" );
                    }
                }

                // at() cannot miss here, because index_live_facets keyed every facet of every live
                // tetrahedron. Only a triangle used by exactly two facets is considered; one use
                // is a true border. The pair is reported only when the other facet has the
                // opposite cycle, that is, when the two could be glued.
                void check_missing_adjacency( const PolyhedronFacet& facet,
                    const PolyhedronFacetVertices& vertices )
                {
                    const auto& uses = facet_uses_.at( sorted( vertices ) );
                    if( uses.size() != 2 )
                    {
                        return;
                    }
                    const auto& other =
                        uses[0] == facet ? uses[1] : uses[0];
                    if( opposite_orientation( vertices,
                            solid_.polyhedron_facet_vertices( other ) ) )
                    {
                        problem( "facet ", facet.string(),
                            " faces ", other.string(), " but has no adjacency" );
                    }
                }

                // Keys are sorted vertex triples and values are (tetrahedron, local facet) pairs.
                // Inactive tetrahedra are left out, so they never count as a facet's partner.
                void index_live_facets()
                {
                    for( index_t t = 0; t < solid_.nb_polyhedra(); t++ )
                    {
                        if( !is_live( t ) )
                        {
                            continue;
                        }
                        for( local_index_t f = 0; f < 4; f++ )
                        {
                            facet_uses_[sorted( solid_.polyhedron_facet_vertices(
                                            { t, f } ) )]
                                .emplace_back( t, f );
                        }
                    }
                }

                // users lists, for each vertex, the live tetrahedra holding it, once per
                // occurrence. A vertex without a stored association passes only when no live
                // tetrahedron uses it.
                void check_vertices()
                {
                    std::vector< std::vector< index_t > > users(
                        solid_.nb_vertices() );
                    for( index_t t = 0; t < solid_.nb_polyhedra(); t++ )
                    {
                        if( !is_live( t ) )
                        {
                            continue;
                        }
                        for( const auto vertex : solid_.polyhedron_vertices( t ) )
                        {
                            users[vertex].push_back( t );
                        }
                    }
                    for( index_t v = 0; v < solid_.nb_vertices(); v++ )
                    {
                        const auto stored = solid_.polyhedron_around_vertex( v );
                        if( !stored )
                        {
                            if( !users[v].empty() )
                            {
                                problem( "vertex ", v,
                                    " is used but not associated" );
                            }
                            continue;
                        }
                        // The stored corner must point into a real tetrahedron, hold v and be
                        // live. The first failure ends the checks for that vertex, so the fan
                        // check runs only on a sound association.
                        if( stored->polyhedron_id >= solid_.nb_polyhedra()
                            || stored->vertex_id >= 4 )
                        {
                            problem( "vertex ", v, " is associated with invalid ",
                                stored->string() );
                            continue;
                        }
                        if( solid_.polyhedron_vertex( stored.value() ) != v )
                        {
                            problem( "vertex ", v, " is associated with ",
                                stored->string(), " which holds another vertex" );
                            continue;
                        }
                        if( !is_live( stored->polyhedron_id ) )
                        {
                            problem( "vertex ", v,
                                " is associated with an inactive polyhedron" );
                            continue;
                        }
                        if( options_.check_vertex_fans )
                        {
                            check_fan( v, users[v] );
                        }
                    }
                }

                // users is taken by value so it can be sorted here. The ids reached around v are
                // sorted and compared with the actual users as multisets, so a missed tetrahedron,
                // an extra one or a tetrahedron reached twice all make the lists differ.
                void check_fan( index_t v, std::vector< index_t > users )
                {
                    std::vector< index_t > fan;
                    for( const auto& around : solid_.polyhedra_around_vertex( v ) )
                    {
                        if( solid_.polyhedron_vertex( around ) != v )
                        {
                            problem( "polyhedra_around_vertex(", v, ") gives ",
                                around.string(), " which holds another vertex" );
                        }
                        fan.push_back( around.polyhedron_id );
                    }
                    std::sort( fan.begin(), fan.end() );
                    std::sort( users.begin(), users.end() );
                    if( fan != users )
                    {
                        problem( "polyhedra_around_vertex(", v, ") gives ",
                            fan.size(), " polyhedra, the vertex is used by ",
                            users.size() );
                    }
                }

                // Each edge is keyed by (smaller id, larger id), so both directions share one
                // entry, and each live tetrahedron adds itself to its six edges. The walk starts
                // from the edge's first user and must reach exactly the users. std::map keeps the
                // report order stable from run to run.
                void check_edge_fans()
                {
                    std::map< std::array< index_t, 2 >, std::vector< index_t > >
                        users;
                    for( index_t t = 0; t < solid_.nb_polyhedra(); t++ )
                    {
                        if( !is_live( t ) )
                        {
                            continue;
                        }
                        const auto vertices = solid_.polyhedron_vertices( t );
                        for( local_index_t a = 0; a < 4; a++ )
                        {
                            for( local_index_t b = a + 1; b < 4; b++ )
                            {
                                users[{ std::min( vertices[a], vertices[b] ),
                                          std::max( vertices[a], vertices[b] ) }]
                                    .push_back( t );
                            }
                        }
                    }
                    for( auto& [edge, tetrahedra] : users )
                    {
                        auto fan = solid_.polyhedra_around_edge(
                            { edge[0], edge[1] }, tetrahedra.front() );
                        std::vector< index_t > reached( fan.begin(), fan.end() );
                        std::sort( reached.begin(), reached.end() );
                        std::sort( tetrahedra.begin(), tetrahedra.end() );
                        if( reached != tetrahedra )
                        {
                            problem( "polyhedra_around_edge(", edge[0], ", ",
                                edge[1], ") gives ", reached.size(),
                                " tetrahedra, the edge is used by ",
                                tetrahedra.size() );
                        }
                    }
                }

                // Runs only when the edge table is enabled. Every live tetrahedron looks up all
                // twelve facet-edge slots, so each of its six edges is tried twice.
                void check_edges()
                {
                    if( !solid_.are_edges_enabled() )
                    {
                        return;
                    }
                    const auto& edges = solid_.edges();
                    if( edges.edge_attribute_manager().nb_elements()
                        != edges.nb_edges() )
                    {
                        problem( "edge attributes sized ",
                            edges.edge_attribute_manager().nb_elements(), " for ",
                            edges.nb_edges(), " edges" );
                    }
                    for( index_t t = 0; t < solid_.nb_polyhedra(); t++ )
                    {
                        if( !is_live( t ) )
                        {
                            continue;
                        }
                        for( local_index_t f = 0; f < 4; f++ )
                        {
                            for( local_index_t e = 0; e < 3; e++ )
                            {
                                const auto ends =
                                    solid_.polyhedron_facet_edge_vertices(
                                        { { t, f }, e } );
                                const auto edge = edges.edge_from_vertices( ends );
                                if( !edge )
                                {
                                    problem( "edge (", ends[0], ", ", ends[1],
                                        ") of tetrahedron ", t,
                                        " is missing from the edge table" );
                                    continue;
                                }
                                // Both pairs are sorted so that an edge stored as (7, 3) still
                                // matches the ends (3, 7).
                                auto stored = edges.edge_vertices( edge.value() );
                                std::sort( stored.begin(), stored.end() );
                                auto expected = ends;
                                std::sort( expected.begin(), expected.end() );
                                if( stored != expected )
                                {
                                    problem( "edge ", edge.value(),
                                        " does not hold the vertices it is "
                                        "found from" );
                                }
                            }
                        }
                    }
                }

                // Runs only when the facet table is enabled. Each of the four facets of each live
                // tetrahedron must be found from its vertices.
                void check_facets()
                {
                    if( !solid_.are_facets_enabled() )
                    {
                        return;
                    }
                    const auto& facets = solid_.facets();
                    if( facets.facet_attribute_manager().nb_elements()
                        != facets.nb_facets() )
                    {
                        problem( "facet attributes sized ",
                            facets.facet_attribute_manager().nb_elements(),
                            " for ", facets.nb_facets(), " facets" );
                    }
                    for( index_t t = 0; t < solid_.nb_polyhedra(); t++ )
                    {
                        if( !is_live( t ) )
                        {
                            continue;
                        }
                        for( local_index_t f = 0; f < 4; f++ )
                        {
                            const auto vertices =
                                solid_.polyhedron_facet_vertices( { t, f } );
                            const auto facet = facets.facet_from_vertices( vertices );
                            if( !facet )
                            {
                                problem( "facet ", PolyhedronFacet{ t, f }.string(),
                                    " is missing from the facet table" );
                                continue;
                            }
                            // Comparing sorted triples accepts a stored facet whose cycle or
                            // orientation differs from the tetrahedron's.
                            if( sorted( facets.facet_vertices( facet.value() ) )
                                != sorted( vertices ) )
                            {
                                problem( "facet ", facet.value(),
                                    " does not hold the vertices it is found "
                                    "from" );
                            }
                        }
                    }
                }

            private:
                const TetrahedralSolid< 3 >& solid_;
                // Kept by reference, so the options must outlive the checker.
                const SolidCheckOptions& options_;
                ActiveFlags active_;
                std::vector< std::string > problems_;
                // Filled once by index_live_facets and only read afterwards.
                absl::flat_hash_map< PolyhedronFacetVertices,
                    std::vector< PolyhedronFacet > >
                    facet_uses_;
            };
        } // namespace

        // A fresh checker is built on each call, so problems_ and facet_uses_ start empty every
        // time.
        std::vector< std::string > tetrahedral_solid_problems(
            const TetrahedralSolid< 3 >& solid, const SolidCheckOptions& options )
        {
            return SolidChecker{ solid, options }.run();
        }

        ::testing::AssertionResult is_valid_tetrahedral_solid(
            const TetrahedralSolid< 3 >& solid, const SolidCheckOptions& options )
        {
            const auto problems = tetrahedral_solid_problems( solid, options );
            if( problems.empty() )
            {
                return ::testing::AssertionSuccess();
            }
            auto failure = ::testing::AssertionFailure();
            failure << problems.size() << " problem(s):";
            // The header counts every problem, but at most the first 20 are listed. For example,
            // 25 problems give "25 problem(s):" followed by 20 lines.
            for( std::size_t i = 0; i < problems.size() && i < 20; i++ )
            {
                failure << "\n  " << problems[i];
            }
            return failure;
        }
    } // namespace test
} // namespace orvane

/*
 * Runs a thousand random local edits through the background-solid modifier on a jittered 4×4×4
 * tetrahedral grid and checks that the solid and its provenance records stay sound.
 * RandomBackgroundEditor builds the grid and tags its input elements: facets on the plane z = 2,
 * edges on the line y = z = 2, three vertices, and a block below and above the plane. Each step
 * draws a live tetrahedron and an edit kind; run checks the edit's geometry first and refuses any
 * edit that would remove an element carrying provenance. The solid is checked around each edit,
 * and every hundred steps the whole solid is checked and provenance_problems compares every record
 * with the stored input geometry. The test also requires each edit kind to have succeeded more
 * than ten times.
 */
#include <array>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <openorvane/basic/attribute_manager.hpp>
#include <openorvane/basic/compact_list.hpp>
#include <openorvane/basic/uuid.hpp>
#include <openorvane/basic/variable_attribute.hpp>
#include <openorvane/geometry/distance.hpp>
#include <openorvane/geometry/mensuration.hpp>
#include <openorvane/geometry/predicates.hpp>

#include <common/modifier/tetrahedral_collapse_validity.hpp>
#include <common/modifier/tetrahedron_preview.hpp>

#include <background/background_solid.hpp>
#include <background/background_solid_modifier.hpp>

#include <tests/background/background_fixtures.hpp>
#include <tests/support/solid_modifier_checks.hpp>

namespace
{
    using namespace orvane;
    using internal::BackgroundSolid;
    using internal::BackgroundSolidBuilder;
    using internal::BackgroundSolidModifier;

    // Cells per axis, so the grid has 5 × 5 × 5 = 125 vertices, numbered i + 5 (j + 5 k).
    constexpr index_t CELLS = 4;
    // Input elements are found by comparing coordinates exactly to this value, which jittered_grid
    // never changes on the plane or the curve.
    constexpr double PLANE = 2.;

    /// The input a background solid stands for: a plane surface made of
    /// the grid's facets at z = 2, a curve along y = z = 2, a few points,
    /// and two blocks below and above the plane. Every element of the
    /// background solid lying on one of them records it.
    struct Input
    {
        // Mesh id that every facet record must carry; provenance_problems reports any record of a
        // live facet or vertex with another id.
        uuid surface;
        // Mesh id expected on edge records and on a vertex's edge records.
        uuid curve;
        // Mesh id expected on a vertex's own input-vertex records.
        uuid points;
        // Block id of tetrahedra whose barycenter lies below the plane, which provenance_problems
        // checks again after every batch of edits.
        uuid below;
        uuid above;
        // Geometry of each tagged facet, indexed by the element number stored in its record, so
        // areas can be compared later.
        std::vector< Triangle< 3 > > triangles;
        // Geometry of each tagged curve edge, indexed by its record's element number.
        std::vector< Segment< 3 > > segments;
        // Positions of the tagged vertices, indexed by their record's element number.
        std::vector< Point< 3 > > vertices;
    };

    /// Random edits through the background-solid modifier that never
    /// destroy an inserted element: facets and edges carrying provenance are
    /// only split, and a collapse removes an end without provenance.
    class RandomBackgroundEditor
    {
    public:
        // The order is required: random_ is seeded before jittered_grid draws from it, the builder
        // and modifier need the solid, and record_input writes through builder_.
        explicit RandomBackgroundEditor( unsigned seed ) : random_( seed )
        {
            solid_ = orvane::test::background_from( jittered_grid() );
            builder_ = std::make_unique< BackgroundSolidBuilder >( *solid_ );
            modifier_ = std::make_unique< BackgroundSolidModifier >( *solid_, *builder_ );
            record_input();
        }

        /// One random edit; the problems of the solid around what it made.
        std::vector< std::string > step()
        {
            // Drawn before touched_ is cleared and before the edit kind, so a seed always gives
            // the same sequence of draws.
            const auto tetrahedron = random_live_tetrahedron();
            const auto nb_before = solid_->nb_polyhedra();
            touched_.clear();
            // Inclusive bounds, giving one of the six edit kinds handled by run.
            const auto edit = uniform( 0, 5 );
            if( !run( edit, tetrahedron ) )
            {
                // A refused edit counts as no problem and leaves done_ and last_edit_ unchanged.
                return {};
            }
            done_[edit]++;
            last_edit_ = edit;
            // New tetrahedra are taken to be those appended past the old table size; a collapse
            // has already put its modified tetrahedra into touched_.
            for( auto t = nb_before; t < solid_->nb_polyhedra(); t++ )
            {
                touched_.push_back( t );
            }
            // Only the neighbourhood of touched_ is checked here; the full check runs every
            // hundred steps.
            return orvane::test::modified_solid_problems_around( *solid_, touched_ );
        }

        /// Every provenance record of a live element names an input element
        /// that contains it within 1e-6, no list repeats a record, and the
        /// live elements carrying each input element cover it exactly.
        std::vector< std::string > provenance_problems() const;

        // Checks the whole solid, not only around the last edit.
        std::vector< std::string > full_check() const
        {
            return orvane::test::modified_solid_problems( *solid_ );
        }

        // Successful edits per kind, in the same order as run's cases.
        const std::array< int, 6 >& done() const
        {
            return done_;
        }

        /// The name of the last edit made.
        std::string last_edit() const
        {
            // Order matches run's case numbers 0 to 5.
            constexpr std::array< const char*, 6 > names{ "split_tetrahedron",
                "split_facet", "split_edge", "collapse_edge", "swap_facet",
                "swap_edge" };
            return names[last_edit_];
        }

    private:
        // Moves only vertices with indices 1 to 3 on every axis, by up to 0.15 per coordinate.
        // Plane vertices keep z and curve vertices also keep y, so the exact comparisons in
        // record_input still find them.
        std::unique_ptr< TetrahedralSolid< 3 > > jittered_grid()
        {
            auto solid = orvane::test::grid_tetrahedral_solid( CELLS, CELLS, CELLS );
            auto builder = TetrahedralSolidBuilder< 3 >::create( *solid );
            for( index_t k = 1; k < CELLS; k++ )
            {
                for( index_t j = 1; j < CELLS; j++ )
                {
                    for( index_t i = 1; i < CELLS; i++ )
                    {
                        // For example, i = 1, j = 2, k = 2 gives 1 + 5 × (2 + 5 × 2) = 61.
                        const auto vertex = i + ( CELLS + 1 ) * ( j + ( CELLS + 1 ) * k );
                        auto point = solid->point( vertex );
                        // Tested on the grid position before any jitter, so the decision does not
                        // depend on random draws.
                        const bool on_plane = point.value( 2 ) == PLANE;
                        const bool on_curve = on_plane && point.value( 1 ) == PLANE;
                        // x moves on the curve as well, which slides curve vertices along the line
                        // without leaving it.
                        point.set_value( 0, point.value( 0 ) + uniform_real( -0.15, 0.15 ) );
                        if( !on_curve )
                        {
                            point.set_value( 1, point.value( 1 ) + uniform_real( -0.15, 0.15 ) );
                        }
                        if( !on_plane )
                        {
                            point.set_value( 2, point.value( 2 ) + uniform_real( -0.15, 0.15 ) );
                        }
                        builder->set_point( vertex, point );
                    }
                }
            }
            return solid;
        }

        // Tags facets whose three vertices lie exactly on z = 2 as surface triangles, and edges
        // whose two ends lie on y = z = 2 as curve segments. Each record's element number is the
        // position of its geometry in input_, so records and stored shapes stay paired.
        void record_input()
        {
            const auto& solid = *solid_;
            for( index_t f = 0; f < solid.facets().nb_facets(); f++ )
            {
                const auto vertices = solid.facets().facet_vertices( f );
                if( std::all_of( vertices.begin(), vertices.end(), [&]( index_t v ) {
                        return solid.point( v ).value( 2 ) == PLANE;
                    } ) )
                {
                    const index_t facets[] = { f };
                    builder_->add_init_facet_id(
                        input_.surface, static_cast< index_t >( input_.triangles.size() ), facets );
                    input_.triangles.push_back( { solid.point( vertices[0] ),
                        solid.point( vertices[1] ), solid.point( vertices[2] ) } );
                }
            }
            for( index_t e = 0; e < solid.edges().nb_edges(); e++ )
            {
                const auto vertices = solid.edges().edge_vertices( e );
                const auto on_curve = [&]( index_t v ) {
                    return solid.point( v ).value( 2 ) == PLANE
                           && solid.point( v ).value( 1 ) == PLANE;
                };
                if( on_curve( vertices[0] ) && on_curve( vertices[1] ) )
                {
                    const index_t edges[] = { e };
                    builder_->add_edges_init_edge_id(
                        input_.curve, static_cast< index_t >( input_.segments.size() ), edges );
                    input_.segments.push_back(
                        { solid.point( vertices[0] ), solid.point( vertices[1] ) } );
                }
            }
            // Fixed grid vertices: 62 is (2, 2, 2), on the curve, while 31 is (1, 1, 1) and 93 is
            // (3, 3, 3), both jittered interior vertices.
            for( const index_t vertex : { 62u, 31u, 93u } )
            {
                builder_->add_init_vertex_id( input_.points,
                    static_cast< index_t >( input_.vertices.size() ), vertex );
                input_.vertices.push_back( solid.point( vertex ) );
            }
            auto blocks = solid.polyhedron_attribute_manager()
                              .find_or_create_attribute< VariableAttribute, CompactList< uuid > >(
                                  "orvane_macro_block_id", {} );
            for( index_t t = 0; t < solid.nb_polyhedra(); t++ )
            {
                // Each tetrahedron starts with exactly one block, chosen by the side of the plane
                // its barycenter lies on.
                blocks->set_value( t, { solid.polyhedron_barycenter( t ).value( 2 ) < PLANE
                                            ? input_.below
                                            : input_.above } );
            }
        }

        // Both bounds are inclusive.
        index_t uniform( index_t min, index_t max )
        {
            return std::uniform_int_distribution< index_t >{ min, max }( random_ );
        }

        double uniform_real( double min, double max )
        {
            return std::uniform_real_distribution< double >{ min, max }( random_ );
        }

        // Rejection sampling over the whole table, dead tetrahedra included; it needs at least one
        // active tetrahedron to return.
        index_t random_live_tetrahedron()
        {
            while( true )
            {
                const auto t = uniform( 0, solid_->nb_polyhedra() - 1 );
                if( modifier_->is_polyhedron_active( t ) )
                {
                    return t;
                }
            }
        }

        // Random convex combination with every weight strictly positive, so the point lies inside
        // the simplex and never on its border. For example, weights 0.1, 1, 1, 1 sum to 3.1, so
        // the smallest share is about 0.032.
        template < std::size_t n >
        Point< 3 > combination( const std::array< index_t, n >& vertices )
        {
            std::array< double, n > weights;
            double sum{ 0 };
            for( auto& weight : weights )
            {
                weight = uniform_real( 0.1, 1. );
                sum += weight;
            }
            Point< 3 > result;
            for( std::size_t i = 0; i < n; i++ )
            {
                result = result + solid_->point( vertices[i] ) * ( weights[i] / sum );
            }
            return result;
        }

        // True when the vertex carries any input vertex, curve edge or surface facet record.
        bool has_vertex_provenance( index_t vertex ) const
        {
            return !solid_->init_vertex_ids( vertex ).empty()
                   || !solid_->vertex_init_edge_ids( vertex ).empty()
                   || !solid_->vertex_init_facet_ids( vertex ).empty();
        }

        // The facet and edge are drawn for every kind, so each call uses the same number of draws
        // before the switch. Each case returns false, leaving the solid untouched, when its
        // predicted tetrahedra would not be positive or when it would destroy an element that has
        // provenance.
        bool run( index_t edit, index_t tetrahedron )
        {
            const PolyhedronFacet facet{ tetrahedron,
                static_cast< local_index_t >( uniform( 0, 3 ) ) };
            const PolyhedronFacetEdge edge{ facet, static_cast< local_index_t >( uniform( 0, 2 ) ) };
            switch( edit )
            {
            case 0: {
                const auto v = solid_->polyhedron_vertices( tetrahedron );
                const auto at = combination< 4 >( { v[0], v[1], v[2], v[3] } );
                for( const auto& created :
                    tetrahedra_after_split_tetrahedron( *solid_, tetrahedron, at ) )
                {
                    if( tetrahedron_volume_sign( created ) != SIDE::positive )
                    {
                        return false;
                    }
                }
                // Every tetrahedron the split would create has already been checked to be
                // positive.
                static_cast< void >( modifier_->split_tetrahedron( tetrahedron, at ) );
                return true;
            }
            case 1: {
                const auto v = solid_->polyhedron_facet_vertices( facet );
                const auto at = combination< 3 >( { v[0], v[1], v[2] } );
                // Splitting a surface facet is allowed, since its records carry over to the
                // pieces.
                if( !detail::are_tetrahedra_positive(
                        tetrahedra_after_split_facet( *solid_, facet, at ) ) )
                {
                    return false;
                }
                static_cast< void >( modifier_->split_facet( facet, at ) );
                return true;
            }
            case 2: {
                const auto v = solid_->polyhedron_facet_edge_vertices( edge );
                const auto at = combination< 2 >( v );
                if( !is_split_edge_valid( *solid_, edge, at ) )
                {
                    return false;
                }
                // Half the time the edge is passed by its global index rather than as a
                // tetrahedron's facet edge, so both split_edge calls are exercised.
                if( uniform( 0, 1 ) == 0 )
                {
                    static_cast< void >( modifier_->split_edge( edge, at ) );
                }
                else
                {
                    static_cast< void >( modifier_->split_edge(
                        solid_->edges().edge_from_vertices( v ).value(), at ) );
                }
                return true;
            }
            case 3: {
                // Onto the end that has provenance, removing one without.
                const auto index = solid_->edges()
                                       .edge_from_vertices(
                                           solid_->polyhedron_facet_edge_vertices( edge ) )
                                       .value();
                // Ends in the edge table's order, as the validity test takes.
                const auto v = solid_->edges().edge_vertices( index );
                // Keeps v[0] if it has provenance, otherwise v[1]. For example, with v[0] bare and
                // v[1] on the plane, kept is 1 and v[0] is removed.
                const local_index_t kept = has_vertex_provenance( v[0] ) ? 0 : 1;
                // Both ends carrying provenance means no end can be removed without losing a
                // record.
                if( has_vertex_provenance( v[1 - kept] ) )
                {
                    return false;
                }
                if( !is_collapse_edge_valid( *solid_, index, kept ) )
                {
                    return false;
                }
                const auto info = modifier_->collapse_edge( index, solid_->point( v[kept] ) );
                // Tetrahedra changed in place by the collapse; step then appends any new ones.
                touched_ = info.modified_tetrahedra;
                return true;
            }
            case 4: {
                const auto index =
                    solid_->facets()
                        .facet_from_vertices( solid_->polyhedron_facet_vertices( facet ) )
                        .value();
                // Refuses surface facets, border facets that have no neighbour, and swaps whose
                // result would not be positive.
                if( !solid_->init_facet_ids( index ).empty()
                    || !solid_->polyhedron_adjacent( facet )
                    || !detail::are_tetrahedra_positive(
                        tetrahedra_after_swap_facet( *solid_, facet ) ) )
                {
                    return false;
                }
                static_cast< void >( modifier_->swap_facet( facet ) );
                return true;
            }
            case 5: {
                const auto v = solid_->polyhedron_facet_edge_vertices( edge );
                // Refuses curve edges and edges with a surface facet around them, since a swap
                // removes the edge and its facets.
                if( !solid_->init_edge_ids( solid_->edges().edge_from_vertices( v ).value() )
                         .empty()
                    || !solid_->init_facet_ids_around_edge( v, *solid_ ).empty() )
                {
                    return false;
                }
                const auto ring = vertices_around_edge(
                    *solid_, v, solid_->polyhedra_around_edge( edge ) );
                // Apex drawn from the ring of vertices around the edge.
                const auto apex =
                    ring[uniform( 0, static_cast< index_t >( ring.size() ) - 1 )];
                if( !is_swap_edge_valid( *solid_, edge, apex ) )
                {
                    return false;
                }
                static_cast< void >( modifier_->swap_edge( edge, apex ) );
                return true;
            }
            default:
                return false;
            }
        }

        // Declared first so it is seeded before the constructor body calls jittered_grid.
        std::mt19937 random_;
        Input input_;
        std::unique_ptr< BackgroundSolid > solid_;
        std::unique_ptr< BackgroundSolidBuilder > builder_;
        std::unique_ptr< BackgroundSolidModifier > modifier_;
        // Tetrahedra whose neighbourhood the last step checks.
        std::vector< index_t > touched_;
        std::array< int, 6 > done_{};
        // Index into the names in last_edit, valid only after a successful step.
        index_t last_edit_{ 0 };
    };

    // Pairwise comparison, quadratic in the list size.
    template < typename Record >
    bool has_duplicates( const CompactList< Record >& list )
    {
        for( std::size_t i = 0; i < list.size(); i++ )
        {
            for( std::size_t j = i + 1; j < list.size(); j++ )
            {
                if( list[i] == list[j] )
                {
                    return true;
                }
            }
        }
        return false;
    }

    // Walks only active tetrahedra and visits each vertex, facet and edge once through the seen
    // flags. Areas and lengths are therefore added once per element, and their sums must match the
    // input shapes exactly when the pieces tile them.
    std::vector< std::string > RandomBackgroundEditor::provenance_problems() const
    {
        const auto& solid = *solid_;
        std::vector< std::string > problems;
        // Keeps at most 20 messages so a broken solid still gives a readable report.
        const auto report = [&problems]( std::string text ) {
            if( problems.size() < 20 )
            {
                problems.push_back( std::move( text ) );
            }
        };
        // at() makes an out-of-range element number throw instead of reading past the input.
        const auto near_triangle = [&]( index_t vertex, index_t polygon ) {
            return std::get< 0 >( point_triangle_distance(
                       solid.point( vertex ), input_.triangles.at( polygon ) ) )
                   <= GLOBAL_EPSILON;
        };
        const auto near_segment = [&]( index_t vertex, index_t edge ) {
            return std::get< 0 >( point_segment_distance(
                       solid.point( vertex ), input_.segments.at( edge ) ) )
                   <= GLOBAL_EPSILON;
        };
        std::vector< bool > vertex_seen( solid.nb_vertices(), false );
        std::vector< bool > edge_seen( solid.edges().nb_edges(), false );
        std::vector< bool > facet_seen( solid.facets().nb_facets(), false );
        std::vector< double > area( input_.triangles.size(), 0. );
        std::vector< double > length( input_.segments.size(), 0. );
        std::vector< int > point_uses( input_.vertices.size(), 0 );
        for( index_t t = 0; t < solid.nb_polyhedra(); t++ )
        {
            if( !modifier_->is_polyhedron_active( t ) )
            {
                continue;
            }
            const auto& blocks = solid.macro_block_ids( t );
            const auto z = solid.polyhedron_barycenter( t ).value( 2 );
            // More than one block is accepted without a side check; a single block must match the
            // side of the plane its barycenter lies on.
            if( blocks.empty() || has_duplicates( blocks )
                || ( blocks.size() == 1
                     && ( blocks[0] == input_.below ) != ( z < PLANE ) ) )
            {
                report( "tetrahedron " + std::to_string( t ) + ": wrong blocks" );
            }
            const auto vertices = solid.polyhedron_vertices( t );
            for( const auto vertex : vertices )
            {
                if( vertex_seen[vertex] )
                {
                    continue;
                }
                vertex_seen[vertex] = true;
                const auto name = "vertex " + std::to_string( vertex );
                for( const auto& record : solid.init_vertex_ids( vertex ) )
                {
                    // Counted across all live vertices, so the check after the loop requires each
                    // input vertex to be carried exactly once.
                    point_uses.at( record.element )++;
                    if( record.mesh_id != input_.points
                        || point_point_distance( solid.point( vertex ),
                               input_.vertices.at( record.element ) )
                               > GLOBAL_EPSILON )
                    {
                        report( name + " is not its input vertex" );
                    }
                }
                for( const auto& record : solid.vertex_init_edge_ids( vertex ) )
                {
                    if( record.mesh_id != input_.curve || !near_segment( vertex, record.element ) )
                    {
                        report( name + " is not on its input edge" );
                    }
                }
                for( const auto& record : solid.vertex_init_facet_ids( vertex ) )
                {
                    if( record.mesh_id != input_.surface
                        || !near_triangle( vertex, record.element ) )
                    {
                        report( name + " is not on its input polygon" );
                    }
                }
                if( has_duplicates( solid.init_vertex_ids( vertex ) )
                    || has_duplicates( solid.vertex_init_edge_ids( vertex ) )
                    || has_duplicates( solid.vertex_init_facet_ids( vertex ) ) )
                {
                    report( name + " repeats a record" );
                }
            }
            for( const local_index_t f : { 0, 1, 2, 3 } )
            {
                const auto facet_vertices = solid.polyhedron_facet_vertices( { t, f } );
                const auto facet = solid.facets().facet_from_vertices( facet_vertices ).value();
                if( facet_seen[facet] )
                {
                    continue;
                }
                facet_seen[facet] = true;
                const auto& records = solid.init_facet_ids( facet );
                if( has_duplicates( records ) )
                {
                    report( "facet " + std::to_string( facet ) + " repeats a record" );
                }
                for( const auto& record : records )
                {
                    for( const auto vertex : facet_vertices )
                    {
                        // Every corner of the facet must lie near the triangle named by the
                        // record.
                        if( !near_triangle( vertex, record.element ) )
                        {
                            report( "facet " + std::to_string( facet )
                                    + " is not on its input polygon" );
                        }
                    }
                    // Added once per facet record, so a facet carrying two records would count
                    // toward both triangles.
                    area.at( record.element ) += triangle_area( solid.triangle( { t, f } ) );
                }
            }
            for( const local_index_t a : { 0, 1, 2, 3 } )
            {
                for( local_index_t b = a + 1; b < 4; b++ )
                {
                    const EdgeVertices ends{ vertices[a], vertices[b] };
                    const auto edge = solid.edges().edge_from_vertices( ends ).value();
                    if( edge_seen[edge] )
                    {
                        continue;
                    }
                    edge_seen[edge] = true;
                    const auto& records = solid.init_edge_ids( edge );
                    if( has_duplicates( records ) )
                    {
                        report( "edge " + std::to_string( edge ) + " repeats a record" );
                    }
                    for( const auto& record : records )
                    {
                        if( !near_segment( ends[0], record.element )
                            || !near_segment( ends[1], record.element ) )
                        {
                            report( "edge " + std::to_string( edge )
                                    + " is not on its input edge" );
                        }
                        // Summed over live edges carrying the record, to be compared with the
                        // segment's length.
                        length.at( record.element ) += point_point_distance(
                            solid.point( ends[0] ), solid.point( ends[1] ) );
                    }
                }
            }
        }
        for( std::size_t p = 0; p < input_.triangles.size(); p++ )
        {
            // Absolute tolerance: pieces from splits must cover each triangle without gap or
            // overlap.
            if( std::abs( area[p] - triangle_area( input_.triangles[p] ) ) > 1e-9 )
            {
                report( "input polygon " + std::to_string( p ) + " covered by area "
                        + std::to_string( area[p] ) );
            }
        }
        for( std::size_t e = 0; e < input_.segments.size(); e++ )
        {
            if( std::abs( length[e] - input_.segments[e].length() ) > 1e-9 )
            {
                report( "input edge " + std::to_string( e ) + " covered by length "
                        + std::to_string( length[e] ) );
            }
        }
        for( std::size_t v = 0; v < input_.vertices.size(); v++ )
        {
            // Zero means the input vertex was lost; more than one means it was duplicated.
            if( point_uses[v] != 1 )
            {
                report( "input vertex " + std::to_string( v ) + " carried by "
                        + std::to_string( point_uses[v] ) + " vertices" );
            }
        }
        return problems;
    }

    // Seed 17 only. The initial solid must already be valid and carry clean provenance, so later
    // failures come from the edits.
    TEST( BackgroundSolidRandomEdits, provenance_follows_every_edit )
    {
        for( const unsigned seed : { 17u } )
        {
            SCOPED_TRACE( ::testing::Message() << "seed " << seed );
            RandomBackgroundEditor editor{ seed };
            ASSERT_TRUE( editor.full_check().empty() );
            ASSERT_EQ( editor.provenance_problems(), std::vector< std::string >{} );
            for( int step = 0; step < 1000; step++ )
            {
                const auto problems = editor.step();
                ASSERT_EQ( problems, std::vector< std::string >{} )
                    << "step " << step << ", " << editor.last_edit();
                // Full checks after steps 99, 199 and so on up to 999.
                if( step % 100 == 99 )
                {
                    ASSERT_EQ( editor.full_check(), std::vector< std::string >{} )
                        << "step " << step;
                    ASSERT_EQ( editor.provenance_problems(), std::vector< std::string >{} )
                        << "step " << step;
                }
            }
            // Each kind must have succeeded more than ten times out of the thousand attempts, so
            // no kind goes untested through refusals.
            for( const auto count : editor.done() )
            {
                EXPECT_GT( count, 10 );
            }
        }
    }
} // namespace

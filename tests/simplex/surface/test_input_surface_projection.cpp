#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include <oneapi/tbb/task_arena.h>

#include <openorvane/basic/async.hpp>
#include <openorvane/mesh/triangulated_surface.hpp>
#include <openorvane/mesh/triangulated_surface_builder.hpp>
#include <openorvane/model/brep.hpp>

#include <conversion/conversion_model_library.hpp>
#include <conversion/model_builder_from_meshes.hpp>
#include <simplex/metric/constant_metric.hpp>
#include <simplex/model_splitter.hpp>
#include <simplex/surface/input_surface_projection.hpp>
#include <tests/simplex/remeshing_fixtures.hpp>
#include <tests/support/conformal_meshes.hpp>

namespace
{
    using namespace orvane;

    /// Two stacked bumpy sheets, one surface each: sheet k a 12 x 12 grid
    /// at height k whose inner vertices are lifted by a pattern of their
    /// indices, so that the closest input point is rarely a grid vertex.
    BRep bumpy_sheets()
    {
        ConversionModelLibrary::initialize();
        std::vector< std::unique_ptr< TriangulatedSurface< 3 > > > sheets;
        std::vector< const SurfaceMesh< 3 >* > pointers;
        for( const index_t k : { 0u, 1u } )
        {
            sheets.push_back( test::rectangle( 0, 0, 1, 1, k, 12 ) );
            auto& sheet = *sheets.back();
            auto builder = TriangulatedSurfaceBuilder< 3 >::create( sheet );
            for( index_t v = 0; v < sheet.nb_vertices(); v++ )
            {
                if( sheet.is_vertex_on_border( v ) )
                {
                    continue;
                }
                auto point = sheet.point( v );
                point.set_value( 2, point.value( 2 ) + 0.01 * static_cast< double >( v % 7 ) );
                builder->set_point( v, point );
            }
            pointers.push_back( sheets.back().get() );
        }
        return std::get< 0 >( detail::build_brep_from_meshes( {}, {}, pointers ) );
    }

    /// The output surfaces the input ones map to, as the relaxation names
    /// them.
    std::vector< uuid > output_surfaces( const test::RemeshingRun& run )
    {
        std::vector< uuid > surfaces;
        for( const auto& surface : run.data->input.surfaces() )
        {
            surfaces.push_back(
                internal::output_component_id( *run.data, surface.component_id() ) );
        }
        return surfaces;
    }

    bool same_bits( const std::optional< Point< 3 > >& first,
        const std::optional< Point< 3 > >& second )
    {
        if( first.has_value() != second.has_value() )
        {
            return false;
        }
        if( !first )
        {
            return true;
        }
        for( const local_index_t c : { 0, 1, 2 } )
        {
            const auto a = first->value( c );
            const auto b = second->value( c );
            if( std::memcmp( &a, &b, sizeof( double ) ) != 0 )
            {
                return false;
            }
        }
        return true;
    }
} // namespace

// Trees built ahead, side by side on the pool and while queries run, answer
// as trees built at the first query: the relaxation gives the same model
// whether it had threads to spare for them or not.
TEST( InputSurfaceProjection, trees_built_ahead_answer_as_trees_built_at_the_first_query )
{
    const ConstantMetric< 3 > metric{ 0.1 };
    test::RemeshingRun run{ bumpy_sheets(), metric };
    internal::prepare_remeshing( *run.data );
    // An unknown uuid answers nothing.
    auto surfaces = output_surfaces( run );
    ASSERT_EQ( surfaces.size(), 2u );
    surfaces.push_back( uuid{} );
    // Above, between and below the sheets, some beyond the search limit.
    std::vector< Point< 3 > > queries;
    for( index_t i = 0; i <= 20; i++ )
    {
        for( index_t j = 0; j <= 20; j++ )
        {
            for( const double z : { -0.2, 0.03, 0.5, 1.04, 1.6 } )
            {
                queries.push_back( test::p3( 0.05 * i - 0.01, 0.05 * j + 0.003, z ) );
            }
        }
    }
    constexpr double LIMIT = 0.3;
    const internal::InputSurfaceProjection lazy{ *run.data };
    std::vector< std::optional< Point< 3 > > > expected;
    for( const auto& surface : surfaces )
    {
        for( const auto& query : queries )
        {
            expected.push_back( lazy.closest_point( surface, query, LIMIT ) );
        }
    }
    const auto nb_found = std::count_if( expected.begin(), expected.end(),
        []( const auto& answer ) { return answer.has_value(); } );
    ASSERT_GT( nb_found, 0 );
    ASSERT_LT( nb_found, static_cast< std::ptrdiff_t >( expected.size() ) );

    const internal::InputSurfaceProjection ahead{ *run.data };
    tbb::task_arena arena{ 4 };
    arena.execute( [&] {
        auto building = async::spawn( [&ahead] { ahead.build_trees(); } );
        std::size_t k{ 0 };
        for( const auto& surface : surfaces )
        {
            for( const auto& query : queries )
            {
                const auto found = ahead.closest_point( surface, query, LIMIT );
                ASSERT_TRUE( same_bits( expected[k], found ) )
                    << "query " << query.string() << " on surface " << surface.string();
                k++;
            }
        }
        building.get();
    } );
    // Built already: a second call changes nothing.
    ahead.build_trees();
    EXPECT_TRUE( same_bits( expected.front(),
        ahead.closest_point( surfaces.front(), queries.front(), LIMIT ) ) );
}

// A surface told relaxed frees its tree; queries after that (the close-vertex
// separation runs after the relaxation) build it again and answer the same
// bits, and a build ahead started later skips it without touching the others.
TEST( InputSurfaceProjection, released_trees_answer_as_before_when_queried_again )
{
    const ConstantMetric< 3 > metric{ 0.1 };
    test::RemeshingRun run{ bumpy_sheets(), metric };
    internal::prepare_remeshing( *run.data );
    const auto surfaces = output_surfaces( run );
    ASSERT_EQ( surfaces.size(), 2u );
    std::vector< Point< 3 > > queries;
    for( index_t i = 0; i <= 10; i++ )
    {
        for( const double z : { -0.1, 0.02, 0.6, 1.05 } )
        {
            queries.push_back( test::p3( 0.1 * i + 0.004, 0.37 - 0.02 * i, z ) );
        }
    }
    constexpr double LIMIT = 0.3;
    const internal::InputSurfaceProjection reference{ *run.data };
    const internal::InputSurfaceProjection released{ *run.data };
    const auto check_all = [&]( const char* when ) {
        for( const auto& surface : surfaces )
        {
            for( const auto& query : queries )
            {
                ASSERT_TRUE( same_bits( reference.closest_point( surface, query, LIMIT ),
                    released.closest_point( surface, query, LIMIT ) ) )
                    << when << ": query " << query.string() << " on surface "
                    << surface.string();
            }
        }
    };
    check_all( "built at the first query" );
    released.surface_relaxed( surfaces.front() );
    // Unknown surfaces are ignored.
    released.surface_relaxed( uuid{} );
    check_all( "queried again after the release" );
    released.surface_relaxed( surfaces.front() );
    released.surface_relaxed( surfaces.back() );
    tbb::task_arena arena{ 4 };
    arena.execute( [&] { released.build_trees(); } );
    check_all( "after a build ahead that skipped the released trees" );
}
